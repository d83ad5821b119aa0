import "../../test-support/slow-machine";
import { render, screen, within } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import { AnswerMarkdown } from "../answer-markdown";
import { SourceList } from "../source-list";

function renderAnswer(text: string, sources?: { url: string; title: string | null }[]) {
  return render(<AnswerMarkdown text={text} sources={sources} />).container;
}

/** Nothing in the rendered answer can run, navigate or fetch. */
function expectInert(container: HTMLElement) {
  expect(container.querySelectorAll("a, img, script, iframe, link, object, embed, video, audio, source, form")).toHaveLength(0);
  for (const element of container.querySelectorAll("*")) {
    for (const attribute of element.getAttributeNames()) {
      expect(attribute.startsWith("on")).toBe(false);
      expect(["href", "src", "srcset", "action", "style"]).not.toContain(attribute);
    }
  }
  expect(document.head.querySelectorAll("link[rel=preload], link[as=image]")).toHaveLength(0);
}

describe("AnswerMarkdown keeps untrusted answers inert", () => {
  test.each([
    ["a script tag shows as text", "Vorher <script>window.hacked = 1</script> nachher", "<script>window.hacked = 1</script>"],
    ["an image with onerror shows as text", 'Bild: <img src="x" onerror="window.hacked = 1">', '<img src="x" onerror="window.hacked = 1">'],
    ["an html block shows as text", '<div style="position:fixed">Überlagerung</div>', '<div style="position:fixed">Überlagerung</div>'],
    ["an iframe shows as text", '<iframe src="https://evil.example"></iframe>', '<iframe src="https://evil.example">'],
  ])("%s", (_name, text, literal) => {
    const container = renderAnswer(text);
    expect(container.textContent).toContain(literal);
    expectInert(container);
    expect((window as { hacked?: number }).hacked).toBeUndefined();
  });

  test("a javascript: link keeps its text but loses address, tooltip and suffix", () => {
    const container = renderAnswer("[Klick mich](javascript:alert(1))");
    const link = screen.getByText("Klick mich");
    expect(link).not.toHaveAttribute("title");
    expect(link.textContent).toBe("Klick mich");
    expect(container.textContent).not.toContain("javascript");
    expectInert(container);
  });

  test("a picture becomes text and nothing is fetched", () => {
    const container = renderAnswer("![Diagramm der Lage](https://evil.example/track.png) und ![](https://evil.example/x.png)");
    expect(container.textContent).toBe("[Bild: Diagramm der Lage] und [Bild]");
    expect(container.textContent).not.toContain("evil");
    expectInert(container);
  });
});

describe("links", () => {
  test("show their address as tooltip and behind the text", () => {
    renderAnswer("Siehe [die Doku](https://docs.example.com/a).");
    const link = screen.getByText(/die Doku/);
    expect(link).toHaveAttribute("title", "https://docs.example.com/a");
    expect(link.textContent).toBe("die Doku (https://docs.example.com/a)");
    expect(link).toHaveClass("decoration-dotted");
  });

  test("whose text is the address show it once", () => {
    renderAnswer("<https://example.com/x>");
    expect(screen.getByText("https://example.com/x").textContent).toBe("https://example.com/x");
  });

  test("to a source show no address once the sources are given, but do while streaming", () => {
    const text = "Laut [Quelle](https://news.example/a).";
    const { rerender } = render(<AnswerMarkdown text={text} />);
    expect(screen.getByText(/Quelle/).textContent).toBe("Quelle (https://news.example/a)");
    rerender(<AnswerMarkdown text={text} sources={[{ url: "https://news.example/a", title: "News" }]} />);
    expect(screen.getByText(/Quelle/).textContent).toBe("Quelle");
  });

  test("bare addresses become links too", () => {
    const container = renderAnswer("Mehr unter www.example.com heute");
    expect(container.textContent).toBe("Mehr unter www.example.com (http://www.example.com) heute");
    expectInert(container);
  });

  test("to a place in the answer show their address like any other", () => {
    renderAnswer("Siehe [Abschnitt](#teil-2).");
    expect(screen.getByText(/Abschnitt/).textContent).toBe("Abschnitt (#teil-2)");
  });

  test("footnotes read German", () => {
    const container = renderAnswer("Satz mit Fußnote[^1].\n\n[^1]: Die Erklärung.");
    expect(container.textContent).toContain("Fußnoten");
    expect(container.textContent).not.toContain("Footnotes");
    expect(container.querySelector('[aria-label="Zurück zu Verweis 1"]')).not.toBeNull();
    expectInert(container);
  });
});

test("renders the common extensions", () => {
  const container = renderAnswer(
    ["| a | b |", "|---|---|", "| 1 | 2 |", "", "~~alt~~", "", "- [x] erledigt", "- [ ] offen", "", "1. eins", "", "`code` und", "", "```", "block", "```"].join("\n"),
  );
  expect(container.querySelector("table td")?.textContent).toBe("1");
  expect(container.querySelector("del")?.textContent).toBe("alt");
  expect(container.querySelectorAll('input[type="checkbox"]')).toHaveLength(2);
  expect(container.querySelector("ol li")?.textContent).toBe("eins");
  expect(container.querySelector("pre code")?.textContent).toBe("block\n");
  expect(container.querySelector(":not(pre) > code")?.textContent).toBe("code");
});

describe("SourceList", () => {
  test("an empty list renders nothing", () => {
    const { container } = render(<SourceList sources={[]} />);
    expect(container).toBeEmptyDOMElement();
  });

  test("numbers the sources, shows title and host, or the host alone", () => {
    render(
      <SourceList
        sources={[
          { url: "https://www.example.com/a", title: "Beispiel" },
          { url: "https://news.example.org/b", title: null },
          { url: "kein-url", title: null },
        ]}
      />,
    );
    const section = screen.getByRole("region", { name: "Quellen" });
    expect(within(section).getByText("Quellen")).toBeInTheDocument();
    const items = within(section).getAllByRole("listitem");
    expect(items.map((item) => item.textContent)).toEqual(["1.Beispiel· example.com", "2.news.example.org", "3.kein-url"]);
    expect(items.map((item) => item.getAttribute("title"))).toEqual(["https://www.example.com/a", "https://news.example.org/b", "kein-url"]);
    expectInert(section);
  });
});
