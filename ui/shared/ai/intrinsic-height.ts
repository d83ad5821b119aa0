// The height a block that the engine lays out only near the view (`content-visibility: auto`)
// takes before it was first laid out: about its lines of text. Once laid out it keeps the height
// it had. The heights come in steps of a factor of about 1.4, each a class of its own (the
// answer's elements carry no style of their own).

/** Lines of text, and the class of their height (leading-relaxed: 1.625 em a line). */
const steps: readonly (readonly [number, string])[] = [
  [1, "[contain-intrinsic-block-size:auto_1.625em]"],
  [2, "[contain-intrinsic-block-size:auto_3.25em]"],
  [3, "[contain-intrinsic-block-size:auto_4.875em]"],
  [4, "[contain-intrinsic-block-size:auto_6.5em]"],
  [6, "[contain-intrinsic-block-size:auto_9.75em]"],
  [8, "[contain-intrinsic-block-size:auto_13em]"],
  [11, "[contain-intrinsic-block-size:auto_17.875em]"],
  [16, "[contain-intrinsic-block-size:auto_26em]"],
  [23, "[contain-intrinsic-block-size:auto_37.375em]"],
  [32, "[contain-intrinsic-block-size:auto_52em]"],
  [45, "[contain-intrinsic-block-size:auto_73.125em]"],
  [64, "[contain-intrinsic-block-size:auto_104em]"],
  [91, "[contain-intrinsic-block-size:auto_147.875em]"],
  [128, "[contain-intrinsic-block-size:auto_208em]"],
  [181, "[contain-intrinsic-block-size:auto_294.125em]"],
  [256, "[contain-intrinsic-block-size:auto_416em]"],
  [362, "[contain-intrinsic-block-size:auto_588.25em]"],
  [512, "[contain-intrinsic-block-size:auto_832em]"],
  [724, "[contain-intrinsic-block-size:auto_1176.5em]"],
  [1024, "[contain-intrinsic-block-size:auto_1664em]"],
  [1448, "[contain-intrinsic-block-size:auto_2353em]"],
  [2048, "[contain-intrinsic-block-size:auto_3328em]"],
  [2896, "[contain-intrinsic-block-size:auto_4706em]"],
  [4096, "[contain-intrinsic-block-size:auto_6656em]"],
  [5793, "[contain-intrinsic-block-size:auto_9413.625em]"],
  [8192, "[contain-intrinsic-block-size:auto_13312em]"],
  [11585, "[contain-intrinsic-block-size:auto_18825.625em]"],
  [16384, "[contain-intrinsic-block-size:auto_26624em]"],
  [23170, "[contain-intrinsic-block-size:auto_37651.25em]"],
  [32768, "[contain-intrinsic-block-size:auto_53248em]"],
  [46341, "[contain-intrinsic-block-size:auto_75304.125em]"],
  [65536, "[contain-intrinsic-block-size:auto_106496em]"],
  [92682, "[contain-intrinsic-block-size:auto_150608.25em]"],
  [131072, "[contain-intrinsic-block-size:auto_212992em]"],
  [185364, "[contain-intrinsic-block-size:auto_301216.5em]"],
  [262144, "[contain-intrinsic-block-size:auto_425984em]"],
  [370728, "[contain-intrinsic-block-size:auto_602433em]"],
  [524288, "[contain-intrinsic-block-size:auto_851968em]"],
  [741455, "[contain-intrinsic-block-size:auto_1204864.375em]"],
  [1048576, "[contain-intrinsic-block-size:auto_1703936em]"],
];

/** The class of the height of a block of about `lines` lines, before it is first laid out. */
export function heightOfLines(lines: number): string {
  for (let i = 1; i < steps.length; i++) {
    // The nearer step, on a scale of factors.
    if (lines * lines < steps[i - 1]![0] * steps[i]![0]) return steps[i - 1]![1];
  }
  return steps[steps.length - 1]![1];
}
