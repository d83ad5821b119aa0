// The numbered sources below an answer.
import type { AnswerSource } from "./answer";
import { sourceHost } from "./source-host";

export function SourceList({ sources }: { sources: readonly AnswerSource[] }) {
  if (sources.length === 0) return null;
  return (
    <section aria-label="Quellen" data-slot="source-list" className="mt-3 border-t border-border pt-2">
      <h3 className="mb-1 text-xs font-medium text-muted-foreground">Quellen</h3>
      <ol className="space-y-0.5 text-xs">
        {sources.map((source, index) => {
          const host = sourceHost(source.url);
          return (
            <li key={`${index}:${source.url}`} title={source.url} className="flex min-w-0 items-baseline gap-1.5">
              <span className="shrink-0 text-muted-foreground tabular-nums">{index + 1}.</span>
              <span className="min-w-0 truncate">{source.title ?? host}</span>
              {source.title !== null && <span className="shrink-0 text-muted-foreground">· {host}</span>}
            </li>
          );
        })}
      </ol>
    </section>
  );
}
