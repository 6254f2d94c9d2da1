# Build-time embedding helpers (migrations, front-end assets) are added here.
