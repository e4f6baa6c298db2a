// Placeholder until the program's resource table exists.
