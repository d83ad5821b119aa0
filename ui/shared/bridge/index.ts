// The page side of the bridge to the native program (docs/bridge.md).
export { invoke, Channel, type InvokeArgs } from "./invoke";
export {
  listen,
  once,
  emit,
  emitTo,
  eventsReady,
  type Event,
  type EventCallback,
  type EventTarget,
  type ListenOptions,
  type UnlistenFn,
} from "./event";
export { getCurrentWindow, currentWindowLabel, type PageWindow, type WindowLabel } from "./window";
export { getVersion } from "./app";
export { Store, STORE_CHANGE_EVENT, type StoreChange, type StoreOptions } from "./store";
export { failureText } from "./errors";
export { commandUrl, type IpcHost } from "./transport";
