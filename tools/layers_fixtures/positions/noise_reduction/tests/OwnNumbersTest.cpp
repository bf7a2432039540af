// A module's own tests pin its positions to the numbers stored files hold.
TEST (Noise, PositionsAreTheStoredOnes)
{
    EXPECT_EQ (processor.getParameterName (6), "Bypass");
    processor.setParameter (7, 1.0f);
    EXPECT_EQ (recorder.counts[9], 1);
}
