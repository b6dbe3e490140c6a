-- The TLVs of binary configuration files, in both parameter databases of the tool package (read
-- after the device's own TLVs): the devices a file applies to, its signatures and the three kinds of
-- component it carries. None has a tool name: they are written in files, never set on a device.
-- A key pair id is a UUID text of 36 characters, kept in 40 bytes.
INSERT INTO tlvs VALUES
  ('file_applicable_to', 1, 0, 'NIC', 6, 0, 20, 'Devices the file applies to', NULL, 0),
  ('file_signature', 2, 0, 'NIC', 6, 0, 296, 'SHA-256 digest or 2048-bit RSA signature of the file', NULL, 0),
  ('file_signature_512_a', 3, 0, 'NIC', 6, 0, 296, 'First half of a 4096-bit RSA signature of the file', NULL, 0),
  ('file_signature_512_b', 4, 0, 'NIC', 6, 0, 296, 'Second half of a 4096-bit RSA signature of the file', NULL, 0),
  ('dbg_token', 5, 0, 'NIC', 6, 0, 64, 'Debug token', NULL, 0),
  ('cs_token', 7, 0, 'NIC', 6, 0, 64, 'CS token', NULL, 0),
  ('qrvn_id', 270, 0, 'NIC', 0, 0, 16, 'QRVN ID of the device', NULL, 0);
INSERT INTO params VALUES
  ('psid', 'file_applicable_to', '0x0', '0x10.0', 'STRING', 'PSID of the boards the file applies to', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 16),
  ('psid_branch', 'file_applicable_to', '0x10.0', '0x4.0', 'UNSIGNED', 'PSID branch', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0),
  ('keypair_uuid', 'file_signature', '0x0', '0x28.0', 'STRING', 'Id of the signing key pair', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 40),
  ('signature', 'file_signature', '0x28', '0x100.0', 'BYTES', 'Signature or digest', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 256),
  ('keypair_uuid', 'file_signature_512_a', '0x0', '0x28.0', 'STRING', 'Id of the signing key pair', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 40),
  ('signature', 'file_signature_512_a', '0x28', '0x100.0', 'BYTES', 'First 256 bytes of the signature', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 256),
  ('keypair_uuid', 'file_signature_512_b', '0x0', '0x28.0', 'STRING', 'Id of the signing key pair', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 40),
  ('signature', 'file_signature_512_b', '0x28', '0x100.0', 'BYTES', 'Last 256 bytes of the signature', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 256),
  ('token', 'dbg_token', '0x0', '0x40.0', 'BYTES', 'Debug token', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 64),
  ('token', 'cs_token', '0x0', '0x40.0', 'BYTES', 'CS token', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 64),
  ('qrvn_id', 'qrvn_id', '0x0', '0x10.0', 'BYTES', 'QRVN ID', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 16);
