-- The switch database of the sormat tests (read after the data model's schema.sql).
INSERT INTO tlvs VALUES
  ('switch_global_conf', 160, 0, 'SWITCH', 0, 0, 4, 'Switch settings', 'SWITCH_CONF', 0),
  ('switch_port_conf', 161, 0, 'SWITCH', 1, 0, 4, 'Switch port settings', 'SWITCH_PORT_CONF', 1);
INSERT INTO params VALUES
  ('split_mode', 'switch_global_conf', '0x0.0', '0x0.2', 'ENUM', 'Split mode', 0, 'NONE=0,HALF=1,QUARTER=2', 'SPLIT_MODE', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0),
  ('port_enable', 'switch_port_conf', '0x0.31', '0x0.1', 'BOOL', 'Port enabled', 0, NULL, 'PORT_ENABLE', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 1, 0, 0);
