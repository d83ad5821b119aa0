import { failureMessage } from "../shared/failure-text";
import type { SelectionPort } from "./port";

function decode(image: HTMLImageElement): Promise<void> {
  if (typeof image.decode === "function") return image.decode();
  return new Promise((resolve, reject) => {
    image.onload = () => resolve();
    image.onerror = () => reject(new Error("Ladefehler"));
  });
}

/**
 * Fetches the frozen picture of a capture and decodes it off-screen. Resolves to the decoded
 * image element; its `src` is an object URL of the JPEG, which the caller owns (and must
 * revoke). Showing this very element lets the engine paint the picture without decoding it
 * a second time (a new element with the same URL decodes again). A failed fetch rejects
 * unchanged; bytes that cannot be decoded reject with a text.
 */
export async function loadCaptureImage(port: SelectionPort, captureId: number): Promise<HTMLImageElement> {
  const bytes = await port.image(captureId);
  const url = URL.createObjectURL(new Blob([bytes], { type: "image/jpeg" }));
  const image = new Image();
  image.src = url;
  try {
    await decode(image);
  } catch (failure) {
    URL.revokeObjectURL(url);
    throw `Bild ${captureId} nicht dekodierbar: ${failureMessage(failure)}`;
  }
  return image;
}

/**
 * Lets go of a picture of a closed selection: its object URL is revoked and the element
 * drops its source, so the engine can free the decoded pixels (about 8 MB for a full-HD
 * screen) at once instead of when the element is collected.
 */
export function releasePicture(image: HTMLImageElement): void {
  URL.revokeObjectURL(image.src);
  image.removeAttribute("src");
}
