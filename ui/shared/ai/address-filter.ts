// Which link and picture addresses of an answer survive.

const safeSchemes = new Set(["http", "https", "irc", "ircs", "mailto", "xmpp"]);

/**
 * An address stays when it is relative (no ":", or a "/", "?" or "#" before
 * the first ":") or when its scheme is one of the safe ones, in any letter
 * case; every other address (javascript:, data:, file:, …) becomes "".
 */
export function filterAddress(address: string): string {
  const colon = address.indexOf(":");
  if (colon === -1) return address;
  for (const mark of ["/", "?", "#"]) {
    const at = address.indexOf(mark);
    if (at !== -1 && at < colon) return address;
  }
  return safeSchemes.has(address.slice(0, colon).toLowerCase()) ? address : "";
}

