import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "../shared/styles/index.css";
import { timelineMark } from "../shared/timeline";
import { MainPage } from "./MainPage";

timelineMark("main page: scripts run");

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("#root element missing in index.html");

// Rendered at once rather than in a later task: the first requests of the page's hooks go out
// with the first commit, before the engine lays out the page.
const root = createRoot(rootElement);
flushSync(() => {
  root.render(
    <StrictMode>
      <MainPage />
    </StrictMode>,
  );
});
timelineMark("main page: first render done");
