import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../shared/styles/index.css";
import { selectionPort } from "./port";
import { SelectionView } from "./SelectionView";

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("#root element missing in selection.html");

createRoot(rootElement).render(
  <StrictMode>
    <SelectionView port={selectionPort} />
  </StrictMode>,
);
