# Form resources: filled in below.
