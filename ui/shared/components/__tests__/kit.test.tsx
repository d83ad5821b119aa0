import "../../test-support/slow-machine";
import "./jsdom-gaps";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, test, vi } from "vitest";
import { Alert } from "../alert";
import { Badge } from "../badge";
import { Button } from "../button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "../dialog";
import { Input } from "../input";
import { Label } from "../label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../select";
import { Slider } from "../slider";
import { Switch } from "../switch";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "../tabs";
import { Textarea } from "../textarea";
import { displayName, formerDisplayName } from "../../product-name";

function ControlledDialog({ onOpenChange, showCloseButton }: { onOpenChange: (open: boolean) => void; showCloseButton?: boolean }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button">draußen</button>
      <Dialog
        open={open}
        onOpenChange={(next) => {
          onOpenChange(next);
          setOpen(next);
        }}
      >
        <DialogContent showCloseButton={showCloseButton}>
          <DialogHeader>
            <DialogTitle>Einstellungen</DialogTitle>
            <DialogDescription>Alles an einem Ort</DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button>Speichern</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </>
  );
}

describe("Dialog", () => {
  test("is modal, with a close button named „Schließen“ and its parts marked", () => {
    render(<ControlledDialog onOpenChange={() => {}} />);
    const dialog = screen.getByRole("dialog", { name: "Einstellungen" });
    expect(dialog).toHaveAttribute("data-slot", "dialog-content");
    expect(dialog).toHaveAccessibleDescription("Alles an einem Ort");
    const close = screen.getByRole("button", { name: "Schließen" });
    expect(close).toHaveAttribute("data-slot", "dialog-close");
    for (const slot of ["dialog-overlay", "dialog-header", "dialog-footer", "dialog-title", "dialog-description"]) {
      expect(document.querySelector(`[data-slot="${slot}"]`)).not.toBeNull();
    }
  });

  test.each<[string, (user: ReturnType<typeof userEvent.setup>) => Promise<void>]>([
    ["Esc", (user) => user.keyboard("{Escape}")],
    ["a press outside the content", (user) => user.click(document.querySelector('[data-slot="dialog-overlay"]')!)],
    ["the close button", (user) => user.click(screen.getByRole("button", { name: "Schließen" }))],
  ])("%s closes it through onOpenChange(false)", async (_name, act) => {
    const user = userEvent.setup();
    const onOpenChange = vi.fn();
    render(<ControlledDialog onOpenChange={onOpenChange} />);
    await act(user);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("the close button can be left out", () => {
    render(<ControlledDialog onOpenChange={() => {}} showCloseButton={false} />);
    expect(screen.queryByRole("button", { name: "Schließen" })).toBeNull();
  });
});

describe("Button and Badge", () => {
  test("carry their variant and size, and a caller's class wins", () => {
    render(
      <>
        <Button variant="destructive" size="icon-sm" className="h-20" aria-label="Löschen" />
        <Button>Standard</Button>
        <Badge variant="outline">neu</Badge>
      </>,
    );
    const destructive = screen.getByRole("button", { name: "Löschen" });
    expect(destructive).toHaveAttribute("data-slot", "button");
    expect(destructive).toHaveAttribute("data-variant", "destructive");
    expect(destructive).toHaveAttribute("data-size", "icon-sm");
    expect(destructive).toHaveClass("h-20", "text-destructive");
    expect(screen.getByRole("button", { name: "Standard" })).toHaveAttribute("data-variant", "default");
    const badge = screen.getByText("neu");
    expect(badge).toHaveAttribute("data-slot", "badge");
    expect(badge).toHaveAttribute("data-variant", "outline");
  });

  test("asChild renders the child element", () => {
    render(
      <Button asChild variant="link">
        <span>Kind</span>
      </Button>,
    );
    const child = screen.getByText("Kind");
    expect(child.tagName).toBe("SPAN");
    expect(child).toHaveAttribute("data-variant", "link");
  });

  test("a disabled button takes no clicks", async () => {
    const onClick = vi.fn();
    render(
      <Button disabled onClick={onClick}>
        Aus
      </Button>,
    );
    await userEvent.setup().click(screen.getByRole("button", { name: "Aus" })).catch(() => undefined);
    expect(onClick).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Aus" })).toHaveClass("disabled:opacity-50", "disabled:pointer-events-none");
  });
});

test("Alert is a paragraph with the role alert", () => {
  render(<Alert text="Speichern fehlgeschlagen: Datei gesperrt" />);
  const alert = screen.getByRole("alert");
  expect(alert.tagName).toBe("P");
  expect(alert).toHaveTextContent("Speichern fehlgeschlagen: Datei gesperrt");
  expect(alert).toHaveClass("text-destructive", "bg-tint-destructive");
});

test("form fields are marked and labelled", () => {
  render(
    <>
      <Label htmlFor="model">Modell</Label>
      <Input id="model" aria-invalid />
      <Textarea aria-label="Instruktion" />
    </>,
  );
  expect(screen.getByLabelText("Modell")).toHaveAttribute("data-slot", "input");
  expect(screen.getByText("Modell")).toHaveAttribute("data-slot", "label");
  expect(screen.getByRole("textbox", { name: "Instruktion" })).toHaveAttribute("data-slot", "textarea");
});

test("Textarea grows with its content where the engine does not size it", async () => {
  render(<Textarea aria-label="Instruktion" />);
  const area = screen.getByRole("textbox", { name: "Instruktion" });
  Object.defineProperty(area, "scrollHeight", { configurable: true, get: () => 20 * (area as HTMLTextAreaElement).value.split("\n").length });
  await userEvent.setup().type(area, "eins{Enter}zwei{Enter}drei");
  expect(area.style.height).toBe("60px");
  expect(area).toHaveClass("min-h-16", "field-sizing-content");
});

test("Switch reports its state and is dimmed when disabled", async () => {
  const onCheckedChange = vi.fn();
  render(
    <>
      <Switch aria-label="Websuche" checked={false} onCheckedChange={onCheckedChange} />
      <Switch aria-label="Aus" size="sm" disabled />
    </>,
  );
  const toggle = screen.getByRole("switch", { name: "Websuche" });
  expect(toggle).toHaveAttribute("data-slot", "switch");
  await userEvent.setup().click(toggle);
  expect(onCheckedChange).toHaveBeenCalledWith(true);
  expect(screen.getByRole("switch", { name: "Aus" })).toBeDisabled();
  expect(screen.getByRole("switch", { name: "Aus" })).toHaveAttribute("data-size", "sm");
});

test("Slider thumbs carry the aria label and value text", () => {
  render(<Slider value={[65]} min={65} max={100} step={5} aria-label="Deckkraft Lesemodus" aria-valuetext="65 %" />);
  const thumb = screen.getByRole("slider", { name: "Deckkraft Lesemodus" });
  expect(thumb).toHaveAttribute("data-slot", "slider-thumb");
  expect(thumb).toHaveAttribute("aria-valuetext", "65 %");
  expect(thumb).toHaveAttribute("aria-valuenow", "65");
});

test("Tabs keep only the active panel", async () => {
  function TabsHarness() {
    const [tab, setTab] = useState("ai");
    return (
      <Tabs value={tab} onValueChange={setTab}>
        <TabsList>
          <TabsTrigger value="ai">KI</TabsTrigger>
          <TabsTrigger value="general">Allgemein</TabsTrigger>
        </TabsList>
        <TabsContent value="ai">
          <input aria-label="Entwurf" defaultValue="" />
        </TabsContent>
        <TabsContent value="general">Allgemeines</TabsContent>
      </Tabs>
    );
  }
  const user = userEvent.setup();
  render(<TabsHarness />);
  expect(screen.getByRole("tablist")).toHaveAttribute("data-slot", "tabs-list");
  await user.type(screen.getByRole("textbox", { name: "Entwurf" }), "lokal");
  await user.click(screen.getByRole("tab", { name: "Allgemein" }));
  expect(screen.queryByRole("textbox", { name: "Entwurf" })).toBeNull();
  expect(screen.getAllByRole("tabpanel")).toHaveLength(1);
  await user.click(screen.getByRole("tab", { name: "KI" }));
  expect(screen.getByRole("textbox", { name: "Entwurf" })).toHaveValue("");
});

test("Select shows the chosen item and marks its parts", async () => {
  const onValueChange = vi.fn();
  render(
    <Select value="medium" onValueChange={onValueChange}>
      <SelectTrigger aria-label="Denkaufwand">
        <SelectValue />
      </SelectTrigger>
      <SelectContent>
        <SelectItem value="minimal" disabled>
          Minimal
        </SelectItem>
        <SelectItem value="medium">Mittel</SelectItem>
        <SelectItem value="high">Hoch</SelectItem>
      </SelectContent>
    </Select>,
  );
  const trigger = screen.getByRole("combobox", { name: "Denkaufwand" });
  expect(trigger).toHaveAttribute("data-slot", "select-trigger");
  expect(trigger).toHaveTextContent("Mittel");
  // jsdom lacks the pointer and layout parts Radix uses to open the list; keyboard opening works.
  await act(async () => {
    trigger.focus();
  });
  await userEvent.setup().keyboard("{Enter}");
  const options = await screen.findAllByRole("option");
  expect(options.map((option) => option.getAttribute("data-slot"))).toEqual(["select-item", "select-item", "select-item"]);
  expect(options[0]).toHaveAttribute("data-disabled");
  expect(options[1]).toHaveAttribute("aria-selected", "true");
});

test("the product names", () => {
  expect(displayName).toBe("Quorvane");
  expect(formerDisplayName).toBe("Tessaloop");
});
