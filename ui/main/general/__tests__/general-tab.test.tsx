import "../../../shared/test-support/slow-machine";
import "../../../shared/components/__tests__/jsdom-gaps";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, test, vi } from "vitest";
import type { OverlaySettings } from "../../../shared/settings";
import type { VersionState } from "../../updates/use-app-version";
import { GeneralTab, snapOpacity } from "../GeneralTab";

function renderTab(overlay: OverlaySettings, version: VersionState = { state: "ready", version: "0.2.3" }) {
  const changes: OverlaySettings[] = [];
  const onCheckForUpdates = vi.fn();
  function Holder() {
    const [value, setValue] = useState(overlay);
    return (
      <GeneralTab
        version={version}
        onCheckForUpdates={onCheckForUpdates}
        overlay={value}
        onOverlayChange={(next) => {
          changes.push(next);
          setValue(next);
        }}
      />
    );
  }
  render(<Holder />);
  return { user: userEvent.setup(), changes, onCheckForUpdates };
}

const thumb = (name: string) => screen.getByRole("slider", { name });

async function press(element: HTMLElement, keys: string) {
  await act(async () => element.focus());
  await userEvent.setup().keyboard(keys);
}

describe("opacity sliders", () => {
  test("stop only at multiples of 5 within 65 and 100", async () => {
    const { changes } = renderTab({ readOpacity: 65, writeOpacity: 85 });
    const read = thumb("Deckkraft im Lesemodus");
    expect(read).toHaveAttribute("aria-valuemin", "65");
    expect(read).toHaveAttribute("aria-valuemax", "100");
    expect(read).toHaveAttribute("aria-valuetext", "65 %");
    await press(read, "{ArrowLeft}");
    expect(changes).toEqual([]);
    await press(read, "{ArrowRight}");
    await press(read, "{End}");
    await press(read, "{ArrowRight}");
    expect(changes).toEqual([
      { readOpacity: 70, writeOpacity: 85 },
      { readOpacity: 100, writeOpacity: 85 },
    ]);
    expect(screen.getByText("100 %")).toBeInTheDocument();
  });

  test.each([
    ["{ArrowRight}", 70],
    ["{ArrowLeft}", 65],
  ])("a stored 67 is shown as it is; %s moves it to %i", async (key, expected) => {
    const { changes } = renderTab({ readOpacity: 67, writeOpacity: 85 });
    expect(screen.getByText("67 %")).toBeInTheDocument();
    await press(thumb("Deckkraft im Lesemodus"), key);
    expect(changes).toEqual([{ readOpacity: expected, writeOpacity: 85 }]);
  });

  test("the write slider edits writeOpacity only", async () => {
    const { changes } = renderTab({ readOpacity: 65, writeOpacity: 85 });
    await press(thumb("Deckkraft im Schreibmodus"), "{ArrowLeft}");
    expect(changes).toEqual([{ readOpacity: 65, writeOpacity: 80 }]);
  });

  test.each([
    [62, 65],
    [67, 65],
    [68, 70],
    [103, 100],
  ])("snapOpacity(%i) is %i", (value, expected) => {
    expect(snapOpacity(value)).toBe(expected);
  });
});

describe("version row", () => {
  test.each<[VersionState, string]>([
    [{ state: "loading" }, "Version …"],
    [{ state: "ready", version: "0.2.3" }, "Version 0.2.3"],
    [{ state: "error", message: "nicht lesbar" }, "Version unbekannt (nicht lesbar)"],
  ])("%j reads „%s“", (version, text) => {
    renderTab({ readOpacity: 65, writeOpacity: 85 }, version);
    expect(screen.getByText(text, { exact: true })).toBeInTheDocument();
  });

  test("„Nach Updates suchen“ starts a check and changes nothing in the draft", async () => {
    const { user, changes, onCheckForUpdates } = renderTab({ readOpacity: 65, writeOpacity: 85 });
    const button = screen.getByRole("button", { name: "Nach Updates suchen" });
    expect(button).toHaveAttribute("type", "button");
    await user.click(button);
    expect(onCheckForUpdates).toHaveBeenCalledTimes(1);
    expect(changes).toEqual([]);
  });
});
