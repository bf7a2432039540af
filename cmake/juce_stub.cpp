// Anchor translation unit: the JUCE module sources are added to this library through its link interface.
