-- TLVs of binary configuration files: applicability, signatures and the three component kinds.
INSERT INTO tlvs VALUES
  ('file_applicable_to', 1, 0, 'NIC', 6, 0, 20, 'Devices the file applies to', 'FILE_APPLICABLE_TO', 0),
  ('file_signature', 2, 0, 'NIC', 6, 0, 272, 'Signature of the file', 'FILE_SIGNATURE', 0),
  ('file_signature_512_a', 3, 0, 'NIC', 6, 0, 272, 'First half of a 512-byte signature', NULL, 0),
  ('file_signature_512_b', 4, 0, 'NIC', 6, 0, 272, 'Second half of a 512-byte signature', NULL, 0),
  ('dbg_token', 5, 0, 'NIC', 6, 0, 8, 'Debug token', 'DBG_TOKEN', 0),
  ('cs_token', 7, 0, 'NIC', 6, 0, 8, 'CS token', 'CS_TOKEN', 0),
  ('qrvn_id', 270, 0, 'NIC', 0, 0, 8, 'QRVN ID', 'QRVN_ID', 0);
INSERT INTO params VALUES
  ('psid', 'file_applicable_to', '0x0', '0x10.0', 'STRING', 'PSID', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 16),
  ('psid_branch', 'file_applicable_to', '0x10.0', '0x4.0', 'UNSIGNED', 'PSID branch', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0),
  ('keypair_uuid', 'file_signature', '0x0', '0x10.0', 'STRING', 'Key id', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 16),
  ('signature', 'file_signature', '0x10', '0x100.0', 'BYTES', 'Signature', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 256),
  ('keypair_uuid', 'file_signature_512_a', '0x0', '0x10.0', 'STRING', 'Key id', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 16),
  ('signature', 'file_signature_512_a', '0x10', '0x100.0', 'BYTES', 'Signature', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 256),
  ('keypair_uuid', 'file_signature_512_b', '0x0', '0x10.0', 'STRING', 'Key id', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 16),
  ('signature', 'file_signature_512_b', '0x10', '0x100.0', 'BYTES', 'Signature', 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 256),
  ('token', 'dbg_token', '0x0', '0x8.0', 'BYTES', 'Token', 0, NULL, 'DBG_TOKEN_DATA', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 8),
  ('token', 'cs_token', '0x0', '0x8.0', 'BYTES', 'Token', 0, NULL, 'CS_TOKEN_DATA', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 8),
  ('qrvn_id', 'qrvn_id', '0x0', '0x8.0', 'BYTES', 'Identifier', 0, NULL, 'QRVN_ID_DATA', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 8);
