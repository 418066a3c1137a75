//! The unified diff that `sync --check` shows of a stale file.

/// The unified diff from `before` to `after`, texts that need not be UTF-8,
/// with three lines of context and `name` in the `---` and `+++` lines,
/// coloured when `color` is set; empty when the texts are equal.
pub fn unified_diff_bytes(before: &[u8], after: &[u8], name: &str, color: bool) -> Vec<u8> {
    if before == after {
        return Vec::new();
    }
    const CONTEXT: usize = 3;
    let (a, b) = (split_lines(before), split_lines(after));
    let steps = edit_steps(&a, &b);
    let codes = ["\x1b[1m", "\x1b[36m", "\x1b[31m", "\x1b[32m", "\x1b[0m"];
    let [bold, cyan, red, green, reset] = codes.map(|code| if color { code } else { "" });
    let mut out = format!("{bold}--- {name}{reset}\n{bold}+++ {name}{reset}\n").into_bytes();
    let mut k = 0;
    loop {
        // The next change; the hunk starts up to CONTEXT lines before it.
        k += steps[k..].iter().take_while(|s| s.0 == Op::Same).count();
        if k == steps.len() {
            return out;
        }
        // It reaches over changes closer together than twice the context.
        let mut last = k + 1; // one past the last change so far
        for (s, step) in steps.iter().enumerate().skip(k + 1) {
            if step.0 != Op::Same {
                last = s + 1;
            } else if s + 1 - last > 2 * CONTEXT {
                break;
            }
        }
        let (first, stop) = (k.saturating_sub(CONTEXT), steps.len().min(last + CONTEXT));
        let hunk = &steps[first..stop];
        let lines = |not: Op| hunk.iter().filter(|s| s.0 != not).count();
        let old = range(hunk[0].1, lines(Op::Added));
        let new = range(hunk[0].2, lines(Op::Removed));
        out.extend(format!("{cyan}@@ -{old} +{new} @@{reset}\n").bytes());
        for &(op, i, j) in hunk {
            let (mark, colour, line) = match op {
                Op::Same => (" ", "", a[i]),
                Op::Removed => ("-", red, a[i]),
                Op::Added => ("+", green, b[j]),
            };
            let text = line.strip_suffix(b"\n");
            // The CR of a CRLF line belongs to its line end, which stays
            // outside the colour: the reset comes before it.
            let body = text.unwrap_or(line);
            let (body, cr) = match body.strip_suffix(b"\r") {
                Some(body) if !colour.is_empty() => (body, "\r"),
                _ => (body, ""),
            };
            out.extend(colour.bytes().chain(mark.bytes()));
            out.extend_from_slice(body);
            out.extend(if colour.is_empty() { "" } else { reset }.bytes());
            out.extend(cr.bytes());
            out.push(b'\n');
            if text.is_none() {
                out.extend_from_slice(b"\\ No newline at end of file\n");
            }
        }
        k = stop;
    }
}

/// The lines of a text, each with its line feed (the last one may have none).
fn split_lines(text: &[u8]) -> Vec<&[u8]> {
    text.split_inclusive(|&c| c == b'\n').collect()
}

#[derive(Clone, Copy, PartialEq)]
enum Op {
    Same,
    Removed,
    Added,
}

/// One step of an edit: the index in the old lines (the next one for Added)
/// and in the new ones (the next one for Removed).
type Step = (Op, usize, usize);

/// The edit steps from `a` to `b`: the common ends as they are, the middle
/// by longest common subsequence (or replaced whole when it is too large to
/// compare line by line).
fn edit_steps(a: &[&[u8]], b: &[&[u8]]) -> Vec<Step> {
    let head = a.iter().zip(b).take_while(|(x, y)| x == y).count();
    let ends = a[head..].iter().rev().zip(b[head..].iter().rev());
    let tail = ends.take_while(|(x, y)| x == y).count();
    let mut steps: Vec<Step> = (0..head).map(|i| (Op::Same, i, i)).collect();
    let (n, m) = (a.len() - head - tail, b.len() - head - tail);
    let cells = (n + 1).checked_mul(m + 1).filter(|&cells| cells <= 1 << 24);
    if let Some(cells) = cells {
        // lcs[i * (m + 1) + j]: the length of the longest common subsequence
        // of the middle parts from i and j on.
        let mut lcs = vec![0u32; cells];
        let at = |i: usize, j: usize| i * (m + 1) + j;
        for i in (0..n).rev() {
            for j in (0..m).rev() {
                lcs[at(i, j)] = match a[head + i] == b[head + j] {
                    true => lcs[at(i + 1, j + 1)] + 1,
                    false => lcs[at(i + 1, j)].max(lcs[at(i, j + 1)]),
                };
            }
        }
        let (mut i, mut j) = (0, 0);
        while i < n || j < m {
            let op = if i < n && j < m && a[head + i] == b[head + j] {
                Op::Same
            } else if i < n && (j == m || lcs[at(i + 1, j)] >= lcs[at(i, j + 1)]) {
                Op::Removed
            } else {
                Op::Added
            };
            steps.push((op, head + i, head + j));
            i += usize::from(op != Op::Added);
            j += usize::from(op != Op::Removed);
        }
    } else {
        steps.extend((0..n).map(|i| (Op::Removed, head + i, head)));
        steps.extend((0..m).map(|j| (Op::Added, head + n, head + j)));
    }
    steps.extend((0..tail).map(|k| (Op::Same, a.len() - tail + k, b.len() - tail + k)));
    steps
}

/// A hunk range as unified diffs write it: "start,count", the count left
/// out when it is 1, the start naming the line before when the count is 0.
fn range(first: usize, count: usize) -> String {
    match count {
        1 => (first + 1).to_string(),
        0 => format!("{first},0"),
        _ => format!("{},{count}", first + 1),
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    /// The diff of two texts, as text.
    fn unified_diff(before: &str, after: &str, name: &str, color: bool) -> String {
        let diff = unified_diff_bytes(before.as_bytes(), after.as_bytes(), name, color);
        String::from_utf8_lossy(&diff).into_owned()
    }

    /// Lines "1\n" to "20\n", with the lines named in `changes` replaced.
    fn numbered(changes: &[(usize, &str)]) -> String {
        (1..=20)
            .map(|n| match changes.iter().find(|c| c.0 == n) {
                Some(c) => format!("{}\n", c.1),
                None => format!("{n}\n"),
            })
            .collect()
    }

    #[test]
    fn diffs_as_unified_diffs_are_written() {
        let plain = numbered(&[]);
        let five = numbered(&[(5, "five")]);
        let cases: Vec<(&str, String, String, &str)> =
            vec![
            ("equal texts", plain.clone(), plain.clone(), ""),
            (
                "three lines of context",
                plain.clone(),
                five.clone(),
                "--- R\n+++ R\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n",
            ),
            (
                "changes six lines apart share a hunk",
                plain.clone(),
                numbered(&[(5, "five"), (12, "twelve")]),
                "--- R\n+++ R\n@@ -2,14 +2,14 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n 9\n 10\n \
                 11\n-12\n+twelve\n 13\n 14\n 15\n",
            ),
            (
                "changes seven lines apart get two",
                plain.clone(),
                numbered(&[(5, "five"), (13, "thirteen")]),
                "--- R\n+++ R\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n\
                 @@ -10,7 +10,7 @@\n 10\n 11\n 12\n-13\n+thirteen\n 14\n 15\n 16\n",
            ),
            (
                "the first and the last line",
                plain.clone(),
                numbered(&[(1, "one"), (20, "twenty")]),
                "--- R\n+++ R\n@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n 4\n\
                 @@ -17,4 +17,4 @@\n 17\n 18\n 19\n-20\n+twenty\n",
            ),
            (
                "lines added: a count of 0 names the line before",
                "a\nb\n".into(),
                "a\nnew\nb\n".into(),
                "--- R\n+++ R\n@@ -1,2 +1,3 @@\n a\n+new\n b\n",
            ),
            ("a new text", "".into(), "a\nb\n".into(), "--- R\n+++ R\n@@ -0,0 +1,2 @@\n+a\n+b\n"),
            ("all lines gone", "a\n".into(), "".into(), "--- R\n+++ R\n@@ -1 +0,0 @@\n-a\n"),
            (
                "no line feed at the end",
                "a\nb".into(),
                "a\nc".into(),
                "--- R\n+++ R\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\
                 \\ No newline at end of file\n",
            ),
            (
                "a line feed added at the end",
                "a".into(),
                "a\n".into(),
                "--- R\n+++ R\n@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+a\n",
            ),
            (
                "CR LF lines keep their CR",
                "a\r\nb\r\n".into(),
                "a\r\nc\r\n".into(),
                "--- R\n+++ R\n@@ -1,2 +1,2 @@\n a\r\n-b\r\n+c\r\n",
            ),
            (
                "a list grown by an entry",
                "<!-- list -->\n* **`std`** \u{2014}  Std\n<!-- end of the list -->\n"
                    .into(),
                "<!-- list -->\n* **`std`** \u{2014}  Std\n\
                 * **`newer`** \u{2014}  Newer\n<!-- end of the list -->\n"
                    .into(),
                "--- R\n+++ R\n@@ -1,3 +1,4 @@\n <!-- list -->\n * **`std`** \u{2014}  \
                 Std\n+* **`newer`** \u{2014}  Newer\n <!-- end of the list -->\n",
            ),
        ];
        for (what, before, after, expected) in cases {
            assert_eq!(
                unified_diff(&before, &after, "R", false),
                expected,
                "{what}"
            );
        }
    }

    #[test]
    fn colours_paint_each_part() {
        assert_eq!(
            unified_diff("a\r\nb\r\n", "a\r\nc\r\n", "README.md", true),
            "\x1b[1m--- README.md\x1b[0m\n\x1b[1m+++ README.md\x1b[0m\n\
             \x1b[36m@@ -1,2 +1,2 @@\x1b[0m\n a\r\n\x1b[31m-b\x1b[0m\r\n\x1b[32m+c\x1b[0m\r\n"
        );
        // Also a CR that ends the file without a line feed.
        assert_eq!(
            unified_diff("a\r", "b\r", "R", true),
            "\x1b[1m--- R\x1b[0m\n\x1b[1m+++ R\x1b[0m\n\x1b[36m@@ -1 +1 @@\x1b[0m\n\
             \x1b[31m-a\x1b[0m\r\n\\ No newline at end of file\n\
             \x1b[32m+b\x1b[0m\r\n\\ No newline at end of file\n"
        );
        assert_eq!(
            unified_diff("a", "b", "R", true),
            "\x1b[1m--- R\x1b[0m\n\x1b[1m+++ R\x1b[0m\n\x1b[36m@@ -1 +1 @@\x1b[0m\n\
             \x1b[31m-a\x1b[0m\n\\ No newline at end of file\n\
             \x1b[32m+b\x1b[0m\n\\ No newline at end of file\n"
        );
    }

    #[test]
    fn bytes_that_are_not_utf8_come_out_as_they_are() {
        let diff = unified_diff_bytes(b"\xff\n", b"\xfe\n", "R", false);
        assert_eq!(diff, b"--- R\n+++ R\n@@ -1 +1 @@\n-\xff\n+\xfe\n");
    }

    #[test]
    fn a_middle_too_large_to_compare_is_replaced_whole() {
        // Every seventh line differs, and the first and the last: a
        // line-by-line diff keeps the others.
        let texts = |n: usize| -> (String, String) {
            let line = |i: usize, changed: bool| match changed {
                true => format!("changed {i}\n"),
                false => format!("line {i}\n"),
            };
            let before = (0..n).map(|i| line(i, false)).collect();
            let after = (0..n).map(|i| line(i, i % 7 == 0 || i == n - 1)).collect();
            (before, after)
        };
        // 4,096 lines on each side pass the 2^24 cells of the comparison
        // (one more than the lines in each direction).
        let n = 4096;
        let (before, after) = texts(n);
        let diff = unified_diff(&before, &after, "R", false);
        let rows: Vec<&str> = diff.lines().collect();
        assert_eq!(rows[..3], ["--- R", "+++ R", "@@ -1,4096 +1,4096 @@"]);
        assert!(rows[3..3 + n].iter().all(|r| r.starts_with("-line ")));
        assert!(rows[3 + n..].iter().all(|r| r.starts_with('+')));
        assert_eq!(rows.len(), 3 + 2 * n);
        // One line fewer on each side is compared line by line.
        let (before, after) = texts(n - 1);
        let diff = unified_diff(&before, &after, "R", false);
        let removed = (0..n - 1).filter(|i| i % 7 == 0 || *i == n - 2).count();
        assert_eq!(
            diff.lines().filter(|r| r.starts_with("-line")).count(),
            removed
        );
        assert!(diff.contains("\n-line 0\n+changed 0\n line 1\n"));
    }
}
