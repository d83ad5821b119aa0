// The browser test harness: one WebKitGTK session and one page server per test file, and the
// calls that the tests make on the fake native side of the loaded page.
import { distDir } from "../build/dist";
import { PageServer, type Scenario } from "./server";
import { Session } from "./webdriver";

export interface RecordedCall {
  name: string;
  args: Record<string, unknown>;
  method: string;
}

export interface ProbeReport {
  errors: string[];
  violations: string[];
}

export class Harness {
  private constructor(
    readonly session: Session,
    readonly server: PageServer,
  ) {}

  static async start(): Promise<Harness> {
    const server = await PageServer.start(distDir());
    try {
      const session = await Session.start();
      return new Harness(session, server);
    } catch (error) {
      await server.close();
      throw error;
    }
  }

  /** Loads a page with the given answers of the fake native side and waits until it ran. */
  async open(page: string, scenario: Scenario = { answers: {} }): Promise<void> {
    this.server.scenario = scenario;
    await this.session.navigate(`${this.server.origin}/${page}`);
    await this.session.waitFor("return document.readyState === 'complete' && !!window.__TL_FAKE__", [], `${page} loaded`);
  }

  probe(): Promise<ProbeReport> {
    return this.session.execute<ProbeReport>("return window.__TL_PROBE__;");
  }

  calls(): Promise<RecordedCall[]> {
    return this.session.execute<RecordedCall[]>("return window.__TL_FAKE__.calls();");
  }

  /** Waits until the page has made `count` calls of `name`, and answers them all. */
  async waitForCalls(name: string, count = 1): Promise<RecordedCall[]> {
    await this.session.waitFor(
      "var name = arguments[0], count = arguments[1];" +
        "return window.__TL_FAKE__.calls().filter(function (c) { return c.name === name; }).length >= count;",
      [name, count],
      `${count} call(s) of ${name}`,
    );
    return (await this.calls()).filter((call) => call.name === name);
  }

  /** Waits until a listener for `event` is registered on the fake native side. */
  async waitForListener(event: string): Promise<void> {
    await this.session.waitFor(
      "var name = arguments[0];" +
        "return window.__TL_FAKE__.listeners().some(function (l) { return l.event === name; });",
      [event],
      `a listener for ${event}`,
    );
  }

  /** Emits an event to this page's window (`to` its label) or to every window. */
  emit(event: string, payload: unknown, to?: string): Promise<number> {
    return this.session.execute<number>("return window.__TL_FAKE__.emit(arguments[0], arguments[1], arguments[2]);", [
      event,
      payload,
      to ?? null,
    ]);
  }

  /** Sends messages in order on a call's channel, given as its `onEvent` argument, as the native side does. */
  async send(channel: unknown, messages: unknown[]): Promise<void> {
    await this.session.execute(
      "var c = arguments[0]; arguments[1].forEach(function (m) { window.__TL_FAKE__.send(c, m); });",
      [channel, messages],
    );
  }

  /** Settles the oldest open deferred call of `name`. */
  async settle(name: string, answer: unknown): Promise<void> {
    await this.session.waitFor("return window.__TL_FAKE__.pendingCalls().indexOf(arguments[0]) >= 0;", [name], `a pending ${name}`);
    await this.session.execute("return window.__TL_FAKE__.settle(arguments[0], arguments[1]);", [name, answer]);
  }

  async close(): Promise<void> {
    await this.session.close();
    await this.server.close();
  }
}
