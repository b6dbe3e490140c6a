-- A params table with a column the program does not know (read after schema.sql).
ALTER TABLE params ADD COLUMN comment TEXT;
INSERT INTO tlvs VALUES ('nv_a', 1, 0, 'NIC', 0, 0, 4, 'A', 'A', 0);
INSERT INTO params VALUES
  ('a_en', 'nv_a', '0x0.31', '0x0.1', 'BOOL', 'A on', 0, NULL, 'A_EN', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0, 'remark');
