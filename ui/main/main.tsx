import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../shared/styles/index.css";
import { KbdCombo, acceleratorKeys } from "../shared/keys";
import { displayName } from "../shared/product-name";
import { defaultSettings, shortcutKeys, shortcutLabels } from "../shared/settings";

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("#root element missing in index.html");

// A first view until the settings page lands: the product and its default shortcuts.
createRoot(rootElement).render(
  <StrictMode>
    <main className="flex flex-col gap-3 p-4 text-sm">
      <h1 className="text-base font-semibold">{displayName}</h1>
      <ul aria-label="Kürzel" className="flex flex-col gap-1.5">
        {shortcutKeys.map((key) => (
          <li key={key} className="flex items-center justify-between gap-4">
            <span className="text-muted-foreground">{shortcutLabels[key]}</span>
            <KbdCombo keys={acceleratorKeys(defaultSettings.shortcuts[key])} />
          </li>
        ))}
      </ul>
    </main>
  </StrictMode>,
);
