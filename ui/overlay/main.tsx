import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../shared/styles/index.css";

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("#root element missing in overlay.html");

createRoot(rootElement).render(
  <StrictMode>
    <div className="bg-hud p-3 text-sm">Quorvane Overlay</div>
  </StrictMode>,
);
