// The source URLs of the answer being drawn: its links to them show no address behind their text.
import { createContext } from "react";

export const noSources: ReadonlySet<string> = new Set();

export const SourceUrls = createContext<ReadonlySet<string>>(noSources);
