// The cores and the generic sets of foundation's own tests are made of numbers.
void TavikCore::reset()
{
    setParameter (0, &zero);
    set.at (3)->setValue (1);
}
