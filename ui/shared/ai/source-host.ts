// The host shown for a source of an answer.

/** The URL's host without a leading "www."; the whole URL when it does not parse or has no host. */
export function sourceHost(url: string): string {
  let host: string;
  try {
    host = new URL(url).hostname;
  } catch {
    return url;
  }
  if (host === "") return url;
  return host.startsWith("www.") ? host.slice(4) : host;
}
