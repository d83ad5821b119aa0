// The CommonMark specification's examples (a test dependency) ship no types of their own.
declare module "commonmark-spec" {
  const spec: { tests: { markdown: string; html: string; section: string; number: number }[] };
  export default spec;
}
