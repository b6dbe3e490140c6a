-- A params table with a column the program does not know (built on its own, without schema.sql).
CREATE TABLE tlvs (
  name TEXT, id INTEGER, cap INTEGER, target TEXT, class INTEGER, version INTEGER, size INTEGER,
  description TEXT, sormat_name TEXT, port INTEGER
);
CREATE TABLE params (
  name TEXT, tlv_name TEXT, "offset" TEXT, size TEXT, type TEXT, description TEXT, version INTEGER,
  textual_values TEXT, sormat_name TEXT, dependency TEXT, valid_bit TEXT, temp_vars TEXT, min_val TEXT,
  max_val TEXT, rule TEXT, regex TEXT, port INTEGER, comment TEXT
);
INSERT INTO tlvs VALUES ('nv_a', 1, 0, 'NIC', 0, 0, 4, 'A', 'A', 0);
INSERT INTO params VALUES
  ('a_en', 'nv_a', '0x0.31', '0x0.1', 'BOOL', 'A on', 0, NULL, 'A_EN', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 'remark');
