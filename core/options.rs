// The options of the feature list, each declared once: the macro's argument
// grammar (src/args.rs), the command's flags and help (cli/src/main.rs) and
// the options' bits across the C ABI come from these rows. core/options.h
// holds the columns that the core reads; the unit tests here and in
// tests/unit hold the two tables together. Both crates include this file
// beside abi.rs.

/// One option of the list. The crate reads the name and the flag; the
/// spelling and the help are the command's, the default the core's (the
/// tests hold it to options.h).
#[allow(dead_code)]
pub struct ListOption {
    /// The macro's argument.
    pub name: &'static str,
    /// The option's bit in the `flags` of the C ABI; 0 for `feature_label`,
    /// whose value is the label text itself.
    pub flag: c_uint,
    /// The command's flag.
    pub spelling: &'static str,
    /// The value when the option is not given, as text.
    pub default: &'static str,
    /// The command's help, broken by hand to fit its 80 columns.
    pub help: &'static str,
}

/// The switches' flags of core/options.h.
pub const VH_ENABLES: c_uint = 1;
pub const VH_IMPLIED_DEFAULTS: c_uint = 2;
/// A switch given off sets its flag shifted by this much.
pub const VH_OFF_SHIFT: u32 = 16;

/// The options, in the order that messages name them; `feature_label`,
/// the one that a call's first argument was always, comes first.
pub const LIST_OPTIONS: [ListOption; 3] = [
    ListOption {
        name: "feature_label",
        flag: 0,
        spelling: "--feature-label",
        default: "**`{feature}`**",
        help: "label each feature with FMT, in which {feature}\n\
               stands for its name (the macro's feature_label)",
    },
    ListOption {
        name: "enables",
        flag: VH_ENABLES,
        spelling: "--enables",
        default: "false",
        help: "add to each feature a paragraph naming what it\n\
               enables (the macro's enables)",
    },
    ListOption {
        name: "implied_defaults",
        flag: VH_IMPLIED_DEFAULTS,
        spelling: "--implied-defaults",
        default: "false",
        help: "mark the entries on by default through another\n\
               feature (the macro's implied_defaults)",
    },
];

impl ListOption {
    /// True for `feature_label`, whose value is a format string holding
    /// "{feature}"; every other option is a switch, `true` or `false`.
    pub fn is_label(&self) -> bool {
        self.flag == 0
    }

    /// The flags of this switch given on, or given off.
    pub fn flags(&self, on: bool) -> c_uint {
        self.flag << if on { 0 } else { VH_OFF_SHIFT }
    }
}

/// The options' names as a message lists them: "`a`, `b` or `c`".
#[allow(dead_code)] // the macro's
pub fn list_option_names() -> String {
    let names: Vec<String> = LIST_OPTIONS
        .iter()
        .map(|o| format!("`{}`", o.name))
        .collect();
    let (last, rest) = names.split_last().expect("a table of options");
    format!("{} or {}", rest.join(", "), last)
}

#[cfg(test)]
mod options_h {
    use super::*;

    const HEADER: &str = include_str!("options.h");

    /// The rows of the header's table, `X(name, flag, "default")`, each on
    /// a line of its own, with the flag as its value.
    fn header_rows() -> Vec<(String, c_uint, String)> {
        let start = HEADER
            .find("#define VH_LIST_OPTIONS(X)")
            .expect("the table");
        let mut rows = Vec::new();
        let mut lines = HEADER[start..].lines();
        // The macro's lines: the first, and each after one ending in `\`.
        let mut more = lines.next().map_or(false, |l| l.ends_with('\\'));
        while let Some(line) = lines.next().filter(|_| more) {
            more = line.ends_with('\\');
            let row = line.trim().trim_end_matches('\\').trim();
            let row = row.strip_prefix("X(").and_then(|r| r.strip_suffix(')'));
            let row = row.unwrap_or_else(|| panic!("not a row: {}", line));
            let cells: Vec<&str> = row.splitn(3, ", ").collect();
            assert_eq!(cells.len(), 3, "{}", line);
            let flag = match cells[1] {
                "0u" => 0,
                name => defined(name).unwrap_or_else(|| panic!("{} is not defined", name)),
            };
            let default = cells[2].strip_prefix('"').and_then(|d| d.strip_suffix('"'));
            let default = default.unwrap_or_else(|| panic!("{}: not a string", line));
            assert!(!default.contains('\\'), "{}: an escape", line);
            rows.push((cells[0].to_string(), flag, default.to_string()));
        }
        rows
    }

    /// The value of the header's `#define NAME VALUEu`.
    fn defined(name: &str) -> Option<c_uint> {
        HEADER.lines().find_map(|line| {
            let mut words = line.split_whitespace();
            if words.next() != Some("#define") || words.next() != Some(name) {
                return None;
            }
            words.next()?.trim_end_matches('u').parse().ok()
        })
    }

    #[test]
    fn the_rows_are_those_of_options_h() {
        let rows: Vec<(String, c_uint, String)> = LIST_OPTIONS
            .iter()
            .map(|o| (o.name.to_string(), o.flag, o.default.to_string()))
            .collect();
        assert_eq!(header_rows(), rows);
        abi_h::assert_defines(
            HEADER,
            &[
                ("VH_ENABLES", VH_ENABLES),
                ("VH_IMPLIED_DEFAULTS", VH_IMPLIED_DEFAULTS),
                ("VH_OFF_SHIFT", VH_OFF_SHIFT),
            ],
        );
    }

    /// What the grammar, the command and the core take for granted of the
    /// rows.
    #[test]
    fn the_rows_keep_the_rules() {
        assert!(LIST_OPTIONS[0].is_label());
        let mut flags = 0;
        for option in LIST_OPTIONS.iter() {
            assert_eq!(
                option.spelling,
                format!("--{}", option.name.replace('_', "-"))
            );
            if option.is_label() {
                continue;
            }
            let f = option.flag;
            // One bit each, below the command's own flags (256 and up).
            assert!(f.is_power_of_two() && f < 256, "{}", option.name);
            assert_eq!(flags & f, 0, "{}", option.name);
            flags |= f;
            assert!(
                matches!(option.default, "true" | "false"),
                "{}",
                option.name
            );
        }
        assert_eq!(LIST_OPTIONS.iter().filter(|o| o.is_label()).count(), 1);
        assert_eq!(
            list_option_names(),
            "`feature_label`, `enables` or `implied_defaults`"
        );
        assert_eq!(LIST_OPTIONS[1].flags(true), 1);
        assert_eq!(LIST_OPTIONS[1].flags(false), 1 << 16);
    }
}
