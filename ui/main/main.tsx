import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../shared/styles/index.css";

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("#root element missing in index.html");

createRoot(rootElement).render(
  <StrictMode>
    <main className="p-4 text-sm">Quorvane</main>
  </StrictMode>,
);
