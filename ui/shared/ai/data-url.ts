// The bare Base64 text of a picture data URL, as `ai_ask` wants it.

const pictureDataUrl = /^data:image\/[a-z]+;base64,([^\r\n\u2028\u2029]+)$/;

/** The part after the comma, unchanged (neither decoded nor checked); throws for any other text. */
export function base64FromDataUrl(url: string): string {
  const match = pictureDataUrl.exec(url);
  if (!match) throw new Error(`Keine Base64-Bild-URL: ${Array.from(url).slice(0, 40).join("")}…`);
  return match[1] as string;
}
