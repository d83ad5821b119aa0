import { describe, expect, it } from "vitest";
import type { AnswerState } from "../shared/ai";
import { answeredCount, followUpAllowed, followUpVisible, startFollowUp, viewState } from "./follow-up";
import { initialFlowState, type FlowState, type Turn } from "./types";

const answered: AnswerState = { status: "answered", text: "Antwort", sources: [] };
const error: AnswerState = { status: "error", error: { kind: "network", message: "weg" }, text: "" };
const cancelled: AnswerState = { status: "cancelled", text: "" };
const streaming: AnswerState = { status: "streaming", requestId: 1, keySource: "keychain", model: "m", text: "", searching: false };

function turns(count: number): Turn[] {
  return Array.from({ length: count }, (_, index) => ({ question: index === 0 ? null : `F${index}`, answer: `A${index}` }));
}

function state(answer: AnswerState, earlier = 0, question: string | null = earlier > 0 ? "jetzt" : null): FlowState {
  return {
    ...initialFlowState,
    step: "answering",
    generation: 4,
    shown: { captureId: 8, mode: "fullscreen", turns: turns(earlier), question, answer, generation: 4 },
  };
}

describe("view state", () => {
  it.each<[FlowState, string]>([
    [initialFlowState, "idle"],
    [{ ...initialFlowState, step: "capturing", capture: { id: 1, mode: "region" } }, "capturing"],
    [{ ...initialFlowState, step: "selecting", capture: { id: 1, mode: "region" } }, "selecting"],
    [{ ...initialFlowState, step: "failed", failure: "x" }, "error"],
    [state({ status: "sending" }), "prompting"],
    [state({ status: "idle" }), "prompting"],
    [state(streaming), "streaming"],
    [state(answered), "answered"],
    [state(error), "error"],
    [state(cancelled), "error"],
  ])("%# is %s", (flow, expected) => {
    expect(viewState(flow)).toBe(expected);
  });
});

describe("follow-up rules", () => {
  it.each<[string, FlowState, number, boolean, boolean]>([
    ["first answer", state(answered), 1, true, true],
    ["first answer still sending", state({ status: "sending" }), 0, true, false],
    ["first answer streaming", state(streaming), 0, true, false],
    ["first ask failed", state(error), 0, false, false],
    ["first ask superseded", state(cancelled), 0, false, false],
    ["a follow-up failed", state(error, 2), 2, true, true],
    ["nine answered, tenth streaming", state(streaming, 9), 9, true, false],
    ["nine answered, tenth failed", state(error, 9), 9, true, true],
    ["ten answered", state(answered, 9), 10, true, false],
    ["a new capture in progress", { ...state(answered), step: "capturing", capture: { id: 9, mode: "region" } }, 1, true, false],
    ["a failure", { ...initialFlowState, step: "failed", failure: "x" }, 0, false, false],
    ["nothing shown", initialFlowState, 0, false, false],
  ])("%s: %i answered, visible %s, allowed %s", (_name, flow, count, visible, allowed) => {
    expect(answeredCount(flow)).toBe(count);
    expect(followUpVisible(flow)).toBe(visible);
    expect(followUpAllowed(flow)).toBe(allowed);
  });

  it("adds the answered exchange to the history and asks the trimmed question", () => {
    const flow = state(answered, 2, "zweite");
    const result = startFollowUp(flow, "  und dann?\n");
    const history = [...turns(2), { question: "zweite", answer: "Antwort" }];
    expect(result?.effects).toEqual([{ type: "followUp", captureId: 8, generation: 5, history, question: "und dann?" }]);
    expect(result?.state).toEqual({
      ...flow,
      generation: 5,
      notice: null,
      shown: { captureId: 8, mode: "fullscreen", turns: history, question: "und dann?", answer: { status: "sending" }, generation: 5 },
    });
  });

  it("gives the first turn a null question", () => {
    expect(startFollowUp(state(answered), "Warum?")?.effects[0]).toMatchObject({ history: [{ question: null, answer: "Antwort" }] });
  });

  it("replaces a failed follow-up instead of sending it again", () => {
    const flow = state(error, 3, "gescheitert");
    const result = startFollowUp(flow, "neu");
    expect(result?.effects[0]).toMatchObject({ history: turns(3), question: "neu" });
  });

  it.each<[string, FlowState, string]>([
    ["only blanks", state(answered), " \n\t"],
    ["while sending", state({ status: "sending" }), "x"],
    ["while streaming", state(streaming), "x"],
    ["during a new capture", { ...state(answered), step: "selecting", capture: { id: 9, mode: "region" } }, "x"],
    ["with ten answered", state(answered, 9), "x"],
  ])("sends nothing %s", (_name, flow, text) => {
    expect(startFollowUp(flow, text)).toBeUndefined();
  });

  it("never sends more than nine turns", () => {
    let flow = state(answered);
    const histories: number[] = [];
    for (;;) {
      const result = startFollowUp(flow, "weiter");
      if (result === undefined) break;
      const effect = result.effects[0]!;
      if (effect.type === "followUp") histories.push(effect.history.length);
      flow = { ...result.state, shown: { ...result.state.shown!, answer: answered } };
    }
    expect(histories).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);
    expect(answeredCount(flow)).toBe(10);
  });
});
