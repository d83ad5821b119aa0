import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../shared/styles/index.css";
import { KbdCombo, acceleratorKeys } from "../shared/keys";
import { displayName } from "../shared/product-name";
import { defaultSettings } from "../shared/settings";

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("#root element missing in overlay.html");

// A first view until the overlay flow lands.
createRoot(rootElement).render(
  <StrictMode>
    <section
      aria-label={`${displayName} Overlay`}
      className="bg-hud border-hud-border text-halo m-2 flex items-center gap-2 rounded-lg border p-3 text-sm"
    >
      <span>{displayName}</span>
      <KbdCombo keys={acceleratorKeys(defaultSettings.shortcuts.toggleOverlay)} />
    </section>
  </StrictMode>,
);
