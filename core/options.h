/* The options of the feature list, as the core reads them. The whole table,
   with the command's spelling and help line of each option, is
   core/options.rs, which both Rust programs include; this header holds the
   columns that the core needs, and the unit tests of both languages hold the
   two tables together. One row per option, in the order that messages name
   them:

     X(name, flag, default)

   `name` is the macro's argument; `flag` the option's bit in the `flags` of
   the C ABI, 0 for feature_label, whose value is the label text itself;
   `default` the value when the option is not given, as text. A switch
   crosses the ABI in three states: given on (its flag), given off
   (VH_OFF(flag)), or not given (neither), when it takes its default. */
#ifndef VARNHOLD_OPTIONS_H
#define VARNHOLD_OPTIONS_H

#define VH_ENABLES 1u          /* a paragraph naming what a feature enables */
#define VH_IMPLIED_DEFAULTS 2u /* marks what is on by default via a member */

#define VH_LIST_OPTIONS(X)                \
  X(feature_label, 0u, "**`{feature}`**") \
  X(enables, VH_ENABLES, "false")         \
  X(implied_defaults, VH_IMPLIED_DEFAULTS, "false")

/* The switches' flags lie below 256 (the command's own flags start there);
   a switch given off sets its flag shifted by this much. */
#define VH_OFF_SHIFT 16
#define VH_OFF(flag) ((flag) << VH_OFF_SHIFT)

#endif
