// One connection test at a time: each test gets a fresh channel and a generation number, so
// messages of an older test are ignored; leaving the page stops the running request.
import { useCallback, useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import {
  DrawPacer,
  askAi,
  cancelAi,
  idleAnswer,
  onlyTextGrew,
  sendingAnswer,
  type AiMessage,
  type AnswerState,
  type AskRequest,
} from "../../shared/ai";
import { cancelQuietly, reduceSafely, toErrorState } from "./connection-state";

export interface UseConnectionTest {
  state: AnswerState;
  ask: (request: AskRequest) => void;
  /** Stops the streaming request; its own `cancelled` message then ends the test. */
  cancel: () => void;
}

export function useConnectionTest(): UseConnectionTest {
  const [state, setShown] = useState<AnswerState>(idleAnswer);
  // The latest state, read by channel messages that arrive before the next rendering.
  const latest = useRef<AnswerState>(idleAnswer);
  // The state last handed to the view: more streamed text is drawn at most once a frame.
  const drawn = useRef<AnswerState>(idleAnswer);
  const generation = useRef(0);
  const runningId = useRef<number | null>(null);
  const gone = useRef(false);
  const pacer = useRef<DrawPacer | null>(null);
  pacer.current ??= new DrawPacer(() => {
    drawn.current = latest.current;
    if (!gone.current) flushSync(() => setShown(drawn.current));
  });

  const setState = useCallback((next: AnswerState) => {
    latest.current = next;
    if (gone.current) return;
    if (onlyTextGrew(drawn.current, next)) {
      pacer.current!.later();
      return;
    }
    pacer.current!.cancel();
    drawn.current = next;
    setShown(next);
  }, []);

  useEffect(() => {
    gone.current = false;
    return () => {
      gone.current = true;
      pacer.current!.cancel();
      const running = runningId.current;
      runningId.current = null;
      if (running !== null) cancelQuietly(running);
    };
  }, []);

  const ask = useCallback(
    (request: AskRequest) => {
      const test = ++generation.current;
      runningId.current = null;
      setState(sendingAnswer);
      const onMessage = (message: AiMessage) => {
        if (gone.current) {
          if (message.type === "started") cancelQuietly(message.requestId);
          return;
        }
        if (test !== generation.current) return;
        if (message.type === "started") runningId.current = message.requestId;
        else if (message.type === "done" || message.type === "error" || message.type === "cancelled") runningId.current = null;
        setState(reduceSafely(latest.current, message));
      };
      askAi(request, onMessage).catch((failure: unknown) => {
        if (test === generation.current && !gone.current) setState(toErrorState(failure));
      });
    },
    [setState],
  );

  const cancel = useCallback(() => {
    const current = latest.current;
    if (current.status !== "streaming") return;
    const test = generation.current;
    cancelAi(current.requestId).catch((failure: unknown) => {
      if (test === generation.current && !gone.current) setState(toErrorState(failure));
    });
  }, [setState]);

  return { state, ask, cancel };
}
