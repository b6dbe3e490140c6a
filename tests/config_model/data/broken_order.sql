-- Parameters of nv_b listed before those of nv_a, while tlvs lists nv_a first.
INSERT INTO tlvs VALUES
  ('nv_a', 1, 0, 'NIC', 0, 0, 4, 'A', 'A', 0),
  ('nv_b', 2, 0, 'NIC', 0, 0, 4, 'B', 'B', 0);
INSERT INTO params VALUES
  ('b_en', 'nv_b', '0x0.31', '0x0.1', 'BOOL', 'B on', 0, NULL, 'B_EN', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0),
  ('a_en', 'nv_a', '0x0.31', '0x0.1', 'BOOL', 'A on', 0, NULL, 'A_EN', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0);
