import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../shared/styles/index.css";

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("#root element missing in selection.html");

createRoot(rootElement).render(
  <StrictMode>
    <div className="h-screen w-screen" />
  </StrictMode>,
);
