// Every schema module imports `z` from here, never from "zod" directly.
//
// The schemas use zod's functional build ("zod/mini"): the pages that read the settings
// load and compile only the parts they use, not the whole library. It comes without a
// language for its own problem texts, so English is set here, as the full build does.
//
// zod probes `Function("")` the first time an object schema is built, which the
// pages' content security policy refuses (no 'unsafe-eval'). Switching to the
// interpreter must happen before any schema exists: this module runs first
// because it is the first import of every schema module.
import * as z from "zod/mini";
import en from "zod/v4/locales/en.js";

z.config({ ...en(), jitless: true });

export { z };
