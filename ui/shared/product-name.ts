// The product's display name, from one place.
import productName from "./product-name.json";

export const displayName: string = productName.name;
export const formerDisplayName: string = productName.formerName;
