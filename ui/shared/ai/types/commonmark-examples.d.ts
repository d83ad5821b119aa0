// CommonMark's published examples (a test dependency) ship no types of their own.
declare module "commonmark-spec" {
  const commonMark: { tests: { markdown: string; html: string; section: string; number: number }[] };
  export default commonMark;
}
