-- A database of a version this program does not know.
PRAGMA user_version = 1;
