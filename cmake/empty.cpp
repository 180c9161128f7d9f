// Placeholder translation unit for a folder of src/ that has no sources yet.
