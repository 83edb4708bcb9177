// The Linux X11 backend of the platform layer.
