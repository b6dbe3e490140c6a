-- The switch parameter database of the tool package (read after schema.sql).
INSERT INTO tlvs VALUES
  ('switch_global_conf', 160, 0, 'SWITCH', 0, 0, 4, 'Switch settings', 'SWITCH_CONF', 0),
  ('switch_port_conf', 161, 0, 'SWITCH', 1, 0, 4, 'Switch port settings', 'SWITCH_PORT_CONF', 1),
  ('switch_port_conf', 161, 0, 'SWITCH', 1, 0, 4, 'Switch port settings', 'SWITCH_PORT_CONF', 2);
INSERT INTO params VALUES
  ('split_mode', 'switch_global_conf', '0x0.0', '0x0.2', 'ENUM', 'Split mode of the front ports', 0, 'NONE=0,HALF=1,QUARTER=2', 'SPLIT_MODE', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0),
  ('fan_profile', 'switch_global_conf', '0x0.8', '0x0.2', 'ENUM', 'Fan profile', 0, 'AUTO=0,QUIET=1,FULL=2', 'FAN_PROFILE', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0),
  ('port_enable', 'switch_port_conf', '0x0.31', '0x0.1', 'BOOL', 'Port enabled', 0, NULL, 'PORT_ENABLE_P1', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 1, 0, 0),
  ('port_speed', 'switch_port_conf', '0x0.0', '0x0.8', 'UNSIGNED', 'Port speed in Gb/s', 0, NULL, 'PORT_SPEED_P1', NULL, NULL, NULL, '1', '200', NULL, NULL, 1, 0, 0),
  ('port_enable', 'switch_port_conf', '0x0.31', '0x0.1', 'BOOL', 'Port enabled', 0, NULL, 'PORT_ENABLE_P2', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 2, 0, 0),
  ('port_speed', 'switch_port_conf', '0x0.0', '0x0.8', 'UNSIGNED', 'Port speed in Gb/s', 0, NULL, 'PORT_SPEED_P2', NULL, NULL, NULL, '1', '200', NULL, NULL, 2, 0, 0);
