// The pages' AI module: answer state, command calls, errors and rendering.
export {
  idleAnswer,
  onlyTextGrew,
  reduceAnswer,
  sendingAnswer,
  type AiMessage,
  type AnswerSource,
  type AnswerState,
} from "./answer";
export {
  askAi,
  askOverChannel,
  cancelAi,
  deleteAiKey,
  listAiModels,
  readKeySource,
  setAiKey,
  type AskRequest,
  type SelectableModel,
} from "./commands";
export { aiErrorKinds, isAiError, normalizeAiError, type AiError, type AiErrorKind } from "./errors";
export { keyChangedEvent, keySourceLabels, keySources, searchingText, type KeySource } from "./constants";
export { base64FromDataUrl } from "./data-url";
export { filterAddress } from "./address-filter";
export { sourceHost } from "./source-host";
export { AnswerMarkdown, type AnswerMarkdownProps } from "./answer-markdown";
export { SourceList } from "./source-list";
export { DrawPacer } from "./draw-pacer";
export { PacedSnapshot, soonChars, usePacedSnapshot, type Deferrable, type SnapshotSource, type Waiting } from "./paced-snapshot";
