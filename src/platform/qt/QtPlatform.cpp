// The Qt backend of the platform layer: run loop and settings store on Qt Core.
