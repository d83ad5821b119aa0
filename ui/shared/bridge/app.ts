import { invoke } from "./invoke";

/** The application's version ("0.2.3"). */
export function getVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}
