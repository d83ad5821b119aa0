import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../shared/styles/index.css";
import { MainPage } from "./MainPage";

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("#root element missing in index.html");

createRoot(rootElement).render(
  <StrictMode>
    <MainPage />
  </StrictMode>,
);
