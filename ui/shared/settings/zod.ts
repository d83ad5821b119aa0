// Every schema module imports `z` from here, never from "zod" directly.
//
// zod probes `Function("")` the first time an object schema is built, which the
// pages' content security policy refuses (no 'unsafe-eval'). Switching to the
// interpreter must happen before any schema exists: this module runs first
// because it is the first import of every schema module.
import { z } from "zod";

z.config({ jitless: true });

export { z };
