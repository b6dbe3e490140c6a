-- A database of edge cases for the commander's tests (read after the data model's schema.sql): arrays
-- over three chunk TLVs, SPLIT_PORT in chunks, a last chunk shorter than 32, a rule naming a TLV the
-- database lacks, and a limit held by another TLV that can be set too.
INSERT INTO tlvs VALUES
  ('nv_lanes_1_32', 176, 0, 'NIC', 0, 0, 32, 'Lanes 1 to 32', 'LANES', 0),
  ('nv_lanes_33_64', 177, 0, 'NIC', 0, 0, 32, 'Lanes 33 to 64', 'LANES', 0),
  ('nv_lanes_65_96', 178, 0, 'NIC', 0, 0, 32, 'Lanes 65 to 96', 'LANES', 0),
  ('nv_split_1_32', 179, 0, 'NIC', 0, 0, 32, 'Split 1 to 32', 'SPLIT', 0),
  ('nv_split_33_64', 180, 0, 'NIC', 0, 0, 32, 'Split 33 to 64', 'SPLIT', 0),
  ('nv_split_65_96', 181, 0, 'NIC', 0, 0, 32, 'Split 65 to 96', 'SPLIT', 0),
  ('nv_short_1_32', 182, 0, 'NIC', 0, 0, 32, 'Short 1 to 32', 'SHORT', 0),
  ('nv_short_33_64', 183, 0, 'NIC', 0, 0, 8, 'Short 33 to 40', 'SHORT', 0),
  ('nv_ruled', 184, 0, 'NIC', 0, 0, 4, 'Ruled by a missing TLV', 'RULED', 0),
  ('nv_limits', 185, 0, 'NIC', 0, 0, 4, 'Limits', 'LIMITS', 0),
  ('nv_limited', 186, 0, 'NIC', 0, 0, 4, 'Limited values', 'LIMITED', 0);
INSERT INTO params VALUES
  ('lanes_1_32', 'nv_lanes_1_32', '0x0', '0x20.0', 'UNSIGNED', 'Lane', 0, NULL, 'LANES_1_32', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 32),
  ('lanes_33_64', 'nv_lanes_33_64', '0x0', '0x20.0', 'UNSIGNED', 'Lane', 0, NULL, 'LANES_33_64', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 32),
  ('lanes_65_96', 'nv_lanes_65_96', '0x0', '0x20.0', 'UNSIGNED', 'Lane', 0, NULL, 'LANES_65_96', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 32),
  ('split_port_1_32', 'nv_split_1_32', '0x0', '0x20.0', 'UNSIGNED', 'Split', 0, NULL, 'SPLIT_PORT_1_32', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 32),
  ('split_port_33_64', 'nv_split_33_64', '0x0', '0x20.0', 'UNSIGNED', 'Split', 0, NULL, 'SPLIT_PORT_33_64', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 32),
  ('split_port_65_96', 'nv_split_65_96', '0x0', '0x20.0', 'UNSIGNED', 'Split', 0, NULL, 'SPLIT_PORT_65_96', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 32),
  ('short_1_32', 'nv_short_1_32', '0x0', '0x20.0', 'UNSIGNED', 'Short', 0, NULL, 'SHORT_1_32', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 32),
  ('short_33_64', 'nv_short_33_64', '0x0', '0x8.0', 'UNSIGNED', 'Short', 0, NULL, 'SHORT_33_64', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 8),
  ('ruled', 'nv_ruled', '0x0.0', '0x0.8', 'UNSIGNED', 'Ruled', 0, NULL, 'RULED', '$nv_missing.flag', NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0),
  ('plain', 'nv_ruled', '0x0.8', '0x0.8', 'UNSIGNED', 'Plain', 0, NULL, 'PLAIN', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0),
  ('limit', 'nv_limits', '0x0.0', '0x0.8', 'UNSIGNED', 'Limit', 0, NULL, 'LIMIT', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0),
  ('value', 'nv_limited', '0x0.0', '0x0.8', 'UNSIGNED', 'Value', 0, NULL, 'VALUE', NULL, NULL, NULL, NULL, '$nv_limits.limit', NULL, NULL, 0, 0, 0);
