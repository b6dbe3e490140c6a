-- The tables of a parameter database, as sormat reads them. id, class and port are INTEGER: the
-- lookups bind ports as text, which SQLite compares as numbers against INTEGER columns.
CREATE TABLE tlvs (
  name TEXT, id INTEGER, cap INTEGER, target TEXT, class INTEGER, version INTEGER, size INTEGER,
  description TEXT, sormat_name TEXT, port INTEGER
);
CREATE TABLE params (
  name TEXT, tlv_name TEXT, "offset" TEXT, size TEXT, type TEXT, description TEXT, version INTEGER,
  textual_values TEXT, sormat_name TEXT, dependency TEXT, valid_bit TEXT, temp_vars TEXT, min_val TEXT,
  max_val TEXT, rule TEXT, regex TEXT, port INTEGER, supported_from_version INTEGER, array_length INTEGER
);
