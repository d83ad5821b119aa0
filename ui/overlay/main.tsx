import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../shared/styles/index.css";
import { eventsReady } from "../shared/bridge";
import { askCapture, askFollowUp } from "./ask";
import { AskSettingsReader, loadAskSettings } from "./ask-settings";
import { onStoreChange } from "../shared/settings";
import { subscribeCapture } from "./capture-events";
import { OverlayController } from "./controller";
import { OverlayFlow } from "./overlay-flow";
import { OverlayRoot } from "./OverlayRoot";
import { watchInteract, watchOpacity } from "./settings-watch";
import { overlayWindowPort } from "./window-port";

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("#root element missing in overlay.html");

const controller = new OverlayController(overlayWindowPort);
const settings = new AskSettingsReader(
  () => loadAskSettings(),
  (handler) => onStoreChange(() => handler()),
);
const flow = new OverlayFlow({
  askSettings: settings.read,
  prepareAskSettings: settings.prepare,
  ask: askCapture,
  followUp: askFollowUp,
  reveal: controller.reveal,
});

createRoot(rootElement).render(
  <StrictMode>
    <OverlayRoot
      controller={controller}
      flow={flow}
      subscribe={overlayWindowPort.onOverlayEvent}
      subscribeCapture={subscribeCapture}
      eventsReady={eventsReady}
      watchInteract={watchInteract}
      watchOpacity={watchOpacity}
    />
  </StrictMode>,
);
