import { invoke } from "../shared/bridge";

/** Asks process control to end the program with exit code 0. */
export async function quitProgram(): Promise<void> {
  await invoke("plugin:process|exit", { code: 0 });
}
