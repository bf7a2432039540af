/*
 * Turns the settings of one equaliser band into second-order sections and their single-precision
 * state-space sets. designBandFilter clears the design, lets design fill it according to the
 * filter type, converts it in the way the chosen Form asks, and hands out coefficients only once
 * they have proved finite and stable. Bands with a centre are laid out around a quarter of the
 * sample rate and moved to their frequency by an all-pass rotation. Higher orders come from an
 * elliptic prototype whose numerators start at 1, with the overall gain carried separately until
 * spreadGain, which therefore has to run last.
 */
#include "BandFilterDesign.h"

#include "EllipticDesign.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double pi = 3.141592653589793;
    // A difference of squared gains below this counts as zero, which is the case of a 0 dB shelf.
    constexpr double tinyDenominator = 1.65436e-24;

    // The design covers centre frequencies strictly inside (0, fs/2) and positive Q.
    constexpr double minNormalisedFrequency = 1e-5;
    // At 44.1 kHz this ceiling is 21609 Hz. It keeps tan(pi nu) well away from its pole at
    // Nyquist.
    constexpr double maxNormalisedFrequency = 0.49;
    constexpr double minQ = 0.05;

    // Decibels to amplitude ratio: the constant is ln(10)/20, so 20 dB gives 10 and -6 dB gives
    // about 0.501.
    double lin (double db)
    {
        return std::exp (db * 0.1151292546497023);
    }

    // Gain at the band edges of the closed-form presence and shelf.
    double bandwidthGain (double g, double gainDb)
    {
        // Small gains put the edge at half the decibels, larger ones 3 dB short of the full gain:
        // 4 dB gives 2 dB, 12 dB gives about 9 dB and -12 dB about -9 dB. The rules nearly meet at
        // 6 dB (1.4125 against 1.4109), so turning the gain through it makes no audible jump.
        if (gainDb > -6.0 && gainDb < 6.0)
            return std::sqrt (g);
        return g > 1.0 ? 0.707106781188095 * g : 1.41421356237 * g;
    }

    // tan(pi (nu - 1/4)): the rotation that moves a design centred at fs/4 to nu.
    double rotationAlpha (double nu)
    {
        // s1 is cos(2 pi nu) and s2 its negative, so r is 2 |sin(2 pi nu)|.
        const double s1 = std::sin (2.0 * pi * (nu + 0.25));
        const double s2 = std::sin (2.0 * pi * (nu - 0.25));
        const double r = std::sqrt (4.0 * s1 * s2 + 4.0);
        double alpha = (r - 2.0) * (0.5 / s1);
        // The two roots are reciprocals of each other. The one inside the unit circle is needed,
        // since the all-pass substitution keeps poles stable only for |alpha| below 1. For nu =
        // 0.125 it is about -0.414.
        if (! (std::fabs (alpha) < 1.0))
            alpha = (-2.0 - r) * (0.5 / s1);
        return alpha;
    }

    // The band-edge angle of a design centred at fs/4 such that, after the rotation with
    // A = alpha^2, the band edges lie x (a fraction of the sample rate) apart.
    double bandEdgeAngle (double a, double x)
    {
        // The width is held just short of half the sample rate, where the angle would reach pi.
        const double delta = x > 0.49999 ? 3.141529821736721 : 2.0 * pi * x;
        const double s = std::sin (delta);
        const double c = std::cos (delta);
        const double p = (a * a + 1.0) * s;
        const double r = (1.0 - a * a) * c;
        const double phi1 = std::atan2 (p, r);
        const double phi2 = std::asin (2.0 * a * s / std::sqrt (r * r + p * p));
        const double d1 = (phi2 - phi1) * 0.5;
        const double d2 = (pi - phi1 - phi2) * 0.5;
        // The arcsine leaves two candidate angles; the smaller positive one is the edge. With a =
        // 0 and x = 0.1, d1 is negative and d2 is 0.4 pi: folded around a quarter of the sample
        // rate, that gives edges at 0.2 and 0.3.
        return (d1 > 0.0 && d1 < d2) ? d1 : d2;
    }

    // The distance between a band's edges, as a fraction of the sample rate: f/q, the edges
    // lying geometrically symmetric about f after prewarping. As q falls the edges spread
    // towards 0 Hz and Nyquist, and from q = 2 f/fs on they would no longer fit between them:
    // in the last hertz before that the band would sweep over the whole spectrum, and past it
    // there is no such band at all. So a band widens only until its lower edge reaches 100 Hz
    // (a tenth of f, for f below 1 kHz), and keeps that widest shape for any lower q. Bands
    // whose lower edge lies above that keep their width; the response changes continuously
    // with f and q, and a step in q below the widest band changes nothing.
    double bandWidth (double nu, double q, double sampleRate)
    {
        const double lowestEdge = std::min (100.0 / sampleRate, 0.1 * nu);
        const double t = std::tan (pi * nu);
        // Edges f1 and f2 satisfy tan(pi f1) tan(pi f2) = t^2, so the lowest edge fixes the upper
        // one. For 1 kHz at 44.1 kHz the edges stop at 100 Hz and about 8.7 kHz, and q has no
        // further effect below about 0.116.
        const double widest = std::atan (t * t / std::tan (pi * lowestEdge)) / pi - lowestEdge;
        return std::min (nu / q, widest);
    }

    // Replaces z by -z, which reflects the response about a quarter of the sample rate: a low-pass
    // with its edge at 0.1 becomes a high-pass with its edge at 0.4. The gain is unaffected.
    void mirror (BandDesign& design)
    {
        for (DesignedSection& s : design.section)
        {
            s.b1 = -s.b1;
            s.a1 = -s.a1;
        }
    }

    // z^-1 -> (z^-1 + alpha)/(1 + alpha z^-1) on the first count sections; updates gain.
    void rotate (BandDesign& design, int count, double alpha, double& gain)
    {
        const double alpha2 = alpha * alpha;
        for (int i = 0; i < count && i < BandDesign::numSections; ++i)
        {
            DesignedSection& s = design.section[i];
            // A first-order section gets its own formulas; the quadratic ones would add a pole and
            // a zero at -alpha that cancel each other.
            if (s.b2 == 0.0 && s.a2 == 0.0)
            {
                const double nb = 1.0 + alpha * s.b1;
                const double na = 1.0 + alpha * s.a1;
                s.b1 = (s.b1 + alpha) / nb;
                s.a1 = (s.a1 + alpha) / na;
                // Dividing by nb and na keeps both polynomials starting at 1, and their ratio
                // moves into gain. This presumes b0 = 1 on entry, so the rotation has to come
                // before spreadGain.
                gain *= nb / na;
            }
            else
            {
                // db and da are the new constant terms. The common factor (1 + alpha z^-1)^2
                // cancels between numerator and denominator.
                const double db = s.b2 * alpha2 + 1.0 + s.b1 * alpha;
                const double da = s.a1 * alpha + 1.0 + s.a2 * alpha2;
                const double b1 = ((s.b2 + 1.0) * 2.0 * alpha + s.b1 * (alpha2 + 1.0)) / db;
                const double b2 = (s.b2 + alpha2 + s.b1 * alpha) / db;
                const double a1 = ((s.a2 + 1.0) * 2.0 * alpha + s.a1 * (alpha2 + 1.0)) / da;
                const double a2 = (s.a2 + alpha2 + s.a1 * alpha) / da;
                s.b1 = b1;
                s.b2 = b2;
                s.a1 = a1;
                s.a2 = a2;
                gain *= db / da;
            }
        }
    }

    // Spreads the overall gain evenly over the active sections.
    void spreadGain (BandDesign& design, double gain)
    {
        int n = 0;
        for (const DesignedSection& s : design.section)
            n += s.active ? 1 : 0;
        // With no active section there is nothing to carry the gain, and the band stays a
        // pass-through.
        if (n == 0)
            return;
        // For example, a gain of 8 over three sections puts a factor of 2 on each numerator.
        const double g = std::pow (gain, 1.0 / n);
        for (DesignedSection& s : design.section)
        {
            if (! s.active)
                continue;
            s.b0 *= g;
            s.b1 *= g;
            s.b2 *= g;
        }
    }

    // Passband and stopband deviations in dB of the elliptic presence and shelf for gain g.
    void gainDeviations (double g, double rippleDb, double attenuationDb, double& a, double& b)
    {
        // In this function g is in decibels. With both deviations 0 the prototype sees no
        // transition and returns flat sections.
        if (g == 0.0)
        {
            a = b = 0.0;
            return;
        }
        // An explicit ripple counts only between 0.1 and 6 dB. The defaults of BandParams lie
        // outside, so the deviation then follows the gain: 12 dB gives 0.6 dB, 1 dB gives 0.1 dB
        // and 0.15 dB gives 0.05 dB.
        if (rippleDb > 0.1000000001 && rippleDb < 6.0)
            a = rippleDb;
        else if (g > 2.0)
            a = 0.05 * g;
        else if (g > 0.3)
            a = 0.1;
        else if (g > 0.0)
            a = g / 3.0;
        else if (g > -0.3)
            a = -g / 3.0;
        else
            a = 0.1;
        if (a > 6.0)
            a = 6.0;
        // The passband deviation points towards the gain and the stopband deviation back from it,
        // so both stay between 0 dB and g. A gain of 12 dB gives a = 0.6 and b = -0.1; -12 dB
        // gives a = -0.1 and b = 0.6.
        if (a * g < 0.0)
            a = -a;

        // The mirror image of the rule for a: here large cuts, not large boosts, get the deviation
        // of a twentieth of the gain.
        if (attenuationDb > 0.1000000001 && attenuationDb < 6.0)
            b = attenuationDb;
        else if (g >= 0.3)
            b = 0.1;
        else if (g > 0.0)
            b = g / 3.0;
        else if (g >= -0.3)
            b = -g / 3.0;
        else if (g >= -2.0)
            b = 0.1;
        else
            b = -0.05 * g;
        if (b > 6.0)
            b = 6.0;
        if (b * g > 0.0)
            b = -b;
    }

    // The order-1 shelf: a low shelf of gain g dB below nu, one section.
    void designShelf2 (double nu, double gainDb, BandDesign& design)
    {
        // The same value as rotationAlpha; here the rotation is already multiplied out into the
        // coefficients.
        const double t = std::tan ((nu - 0.25) * pi);
        const double t2 = t * t;
        const double g = lin (gainDb);
        const double gb = bandwidthGain (g, gainDb);
        const double d = g * g - gb * gb;
        // Chosen so that the gain at nu is exactly gb. For gains within 6 dB this comes to w =
        // g^-0.25 and beta = g^0.25. At 0 dB both differences vanish; w = 1 then makes numerator
        // and denominator equal.
        const double w = std::fabs (d) > tinyDenominator ? std::pow ((gb * gb - 1.0) / d, 0.25) : 1.0;
        const double beta = std::sqrt (g) * w;
        const double nP = beta * beta + 1.0, nQ = 1.41421356237 * beta, nM = -2.0 * (1.0 - beta * beta);
        const double dP = w * w + 1.0, dQ = 1.41421356237 * w, dM = -2.0 * (1.0 - w * w);
        // Scales the denominator so that its leading coefficient is 1, as DesignedSection expects.
        const double v = 1.0 / ((dP - dQ) * t2 + dM * t + (dP + dQ));
        DesignedSection& s = design.section[0];
        s.active = 1;
        s.b0 = ((nP - nQ) * t2 + (nP + nQ) + nM * t) * v;
        s.b1 = (4.0 * t * nP + nM * (t2 + 1.0)) * v;
        s.b2 = (nM * t + (nP - nQ) + t2 * (nP + nQ)) * v;
        s.a1 = (4.0 * t * dP + (t2 + 1.0) * dM) * v;
        s.a2 = (dM * t + (dP - dQ) + t2 * (dP + dQ)) * v;
    }

    // The order-1 bell in closed form: gain g at nu, gb at the two band edges, and 1 at 0 Hz and
    // at Nyquist.
    void designPresence1 (double nu, double width, double g, double gb, BandDesign& design)
    {
        const double t = std::tan ((nu - 0.25) * pi);
        const double t2 = t * t;
        const double d = bandEdgeAngle (t2, width);
        // The bandwidth term of the denominator. The rescaling below sets the edge gain to gb; at
        // 0 dB it is skipped, and numerator and denominator come out equal.
        double w = 1.0 / std::tan (d);
        if (std::fabs (g * g - gb * gb) > 1.65436e-24)
            w = std::sqrt (w * w * (gb * gb - 1.0) / (g * g - gb * gb));
        const double n = 1.0 / (w * (1.0 - t2) + (1.0 + t2));
        DesignedSection& s = design.section[0];
        s.active = 1;
        s.b0 = ((1.0 - t2) * g * w + (1.0 + t2)) * n;
        // Numerator and denominator share this coefficient because both are centred on the same
        // frequency.
        s.b1 = 4.0 * t * n;
        s.a1 = s.b1;
        s.b2 = ((1.0 + t2) - (1.0 - t2) * g * w) * n;
        s.a2 = ((1.0 + t2) - w * (1.0 - t2)) * n;
    }

    // One first-order-or-less section for the fixed curves (types 9 to 14).
    void setSection (BandDesign& design, double b0, double b1, double b2, double a1, double a2)
    {
        // Fills the first slot only; the other three stay inactive as designBandFilter left them.
        DesignedSection& s = design.section[0];
        s.active = 1;
        s.b0 = b0;
        s.b1 = b1;
        s.b2 = b2;
        s.a1 = a1;
        s.a2 = a2;
    }

    // Equals tan(pi/4 - w/2), the pole of a first-order section with its corner at w radians per
    // sample. For 18 Hz at 44.1 kHz it is about 0.9974.
    double halfTangent (double w)
    {
        return (1.0 - std::sin (w)) / std::cos (w);
    }

    // The conversions take square roots without testing their arguments and then narrow to float,
    // so an unsuitable section shows up here as NaN or infinity.
    bool allFinite (const SectionCoefficients* c)
    {
        for (int i = 0; i < BandDesign::numSections; ++i)
        {
            const float v[] = { c[i].a, c[i].a12, c[i].a21, c[i].b1, c[i].b2, c[i].c1, c[i].c2, c[i].d };
            for (float x : v)
                if (! std::isfinite (x))
                    return false;
        }
        return true;
    }

    // The state matrix [[a, a12], [a21, a]] has eigenvalues a +- sqrt(a12 a21); the section
    // runs stably when both lie inside the unit circle.
    bool allStable (const SectionCoefficients* c)
    {
        for (int i = 0; i < BandDesign::numSections; ++i)
        {
            const double a = c[i].a;
            const double product = double (c[i].a12) * double (c[i].a21);
            // A negative product means a complex pair with squared radius a^2 - product. A NaN
            // fails either comparison and counts as unstable. The floats are tested, since
            // narrowing can push a pole onto the circle.
            const bool inside = product >= 0.0 ? std::fabs (a) + std::sqrt (product) < 1.0 : a * a - product < 1.0;
            if (! inside)
                return false;
        }
        return true;
    }

    // Stops a failed design before it reaches the conversions.
    bool allFinite (const BandDesign& design)
    {
        for (const DesignedSection& s : design.section)
            if (! (std::isfinite (s.b0) && std::isfinite (s.b1) && std::isfinite (s.b2)
                   && std::isfinite (s.a1) && std::isfinite (s.a2)))
                return false;
        return true;
    }

    // Selects the conversion. The normal form is only defined for complex poles; toStateSpace also
    // accepts real ones, so a branch that may produce real poles has to ask for it.
    enum class Form
    {
        normal,
        stateSpace
    };

    // Designs into design; returns false when the design cannot be made.
    bool design (const BandParams& p, BandDesign& design, Form& form)
    {
        form = Form::normal;
        // Written as a negated condition so that a NaN sample rate is refused as well.
        if (! (std::isfinite (p.sampleRate) && p.sampleRate > 0.0f))
            return false;
        const int type = p.type;
        const int order = p.order;
        // The shelves are absent because any order of 2 or more gives them the same single
        // section.
        const bool usesOrder = type == bandPresence || type == bandBandPass || type == bandBandStop
                               || type == bandHiPass || type == bandLoPass;
        if (usesOrder && order > BandDesign::numSections)
            return false;
        // Presence is left out here: its order of 1 or less means the closed form.
        if ((type == bandBandPass || type == bandBandStop || type == bandHiPass || type == bandLoPass) && order < 1)
            return false;

        double nu = static_cast<double> (p.frequency / p.sampleRate);
        // The negated comparison also sends a NaN frequency to the lower limit; the Q below is
        // treated alike.
        if (! (nu >= minNormalisedFrequency))
            nu = minNormalisedFrequency;
        if (nu > maxNormalisedFrequency)
            nu = maxNormalisedFrequency;
        double q = p.q;
        if (! (q >= minQ))
            q = minQ;
        const double width = bandWidth (nu, q, p.sampleRate);
        const double gainDb = p.gainDb;
        const double g = lin (gainDb);
        // Both are outputs of the prototype design. The ratio would be read only for an order of
        // 0, which no branch passes.
        double stopbandRatio = 0.0;
        double gain = 1.0;
        int n = 0;

        switch (type)
        {
            case bandPresence:
                if (order <= 1)
                {
                    designPresence1 (nu, width, g, bandwidthGain (g, gainDb), design);
                    form = Form::stateSpace;
                    return true;
                }
                else
                {
                    double a, b;
                    gainDeviations (gainDb, p.rippleDb, p.attenuationDb, a, b);
                    const double alpha = rotationAlpha (nu);
                    n = order;
                    // The prototype's passband, at gain 1, becomes everything outside the bell,
                    // and its stopband, at gain g, becomes the bell itself.
                    if (designEllipticPrototype (bandEdgeAngle (alpha * alpha, width) / pi, lin (a), lin (b) * g, g,
                                                 n, stopbandRatio, gain, design) == 0)
                        return false;
                    // The prototype's Nyquist end folds onto a quarter of the sample rate, and the
                    // order becomes the number of sections.
                    substituteZSquared (design, n);
                    rotate (design, n, alpha, gain);
                    spreadGain (design, gain);
                    // An odd order includes a real prototype pole whose square roots can be real
                    // too; an even order has complex pairs only.
                    form = (n % 2 == 0) ? Form::normal : Form::stateSpace;
                    return true;
                }

            case bandBandPass:
            case bandBandStop:
            {
                const double alpha = rotationAlpha (nu);
                const double d = bandEdgeAngle (alpha * alpha, width);
                // At the design centre with a width of 0.1, d / pi is 0.4. The band stop uses that
                // edge directly; the band pass takes a low-pass edge of 0.1 and mirrors it to a
                // high-pass from 0.4, which folds to a passband from 0.2 to 0.3.
                const double edge = type == bandBandPass ? 0.5 - d / pi : d / pi;
                n = order;
                if (designEllipticPrototype (edge, lin (p.rippleDb), lin (p.attenuationDb), 0.0,
                                             n, stopbandRatio, gain, design) == 0)
                    return false;
                // This has to precede the z^2 substitution, whose result is unchanged when z
                // becomes -z.
                if (type == bandBandPass)
                    mirror (design);
                substituteZSquared (design, n);
                rotate (design, n, alpha, gain);
                spreadGain (design, gain);
                form = Form::stateSpace;
                return true;
            }

            case bandNotch:
            {
                const double alpha = rotationAlpha (nu);
                const double d = bandEdgeAngle (alpha * alpha, width);
                const double c = std::cos (2.0 * d);
                // Rounding could make this slightly negative, and the root below would then be
                // NaN.
                if (1.0 - c * c < 0.0)
                    return false;
                const double s = std::sqrt (1.0 - c * c);
                // beta = tan(d - pi/4): positive for narrow notches, negative for notches wider
                // than a quarter of the sample rate at the design's centre (low Q); both are
                // stable notches of the requested width.
                double beta = c == 0.0 ? 0.0 : (s - 1.0) / c;
                // The other root is the reciprocal, so one of the two normally lies inside the
                // unit circle.
                if (! (beta > -1.0 && beta < 1.0))
                    beta = (-1.0 - s) / c;
                if (! (beta > -1.0 && beta < 1.0))
                    beta = c > 0.375 ? 0.99999 : 1e-05;
                const double alpha2 = alpha * alpha;
                // h gives unit gain at 0 Hz. Equal outer numerator coefficients put the zeros on
                // the unit circle, so the centre is cancelled completely.
                const double h = ((alpha2 + 1.0) * (beta + 1.0) * 0.5) / (beta * alpha2 + 1.0);
                setSection (design, h, h * 4.0 * alpha / (alpha2 + 1.0), h,
                            2.0 * alpha * (beta + 1.0) / (beta * alpha2 + 1.0), (beta + alpha2) / (beta * alpha2 + 1.0));
                const DesignedSection& made = design.section[0];
                if (made.a1 * made.a1 - 4.0 * made.a2 >= 0.0)
                    form = Form::stateSpace;   // a wide notch has real poles
                return true;
            }

            case bandHiShelf:
            case bandLoShelf:
            {
                const bool high = type == bandHiShelf;
                if (order <= 1)
                {
                    // designShelf2 makes a low shelf, so a high shelf is designed at the reflected
                    // frequency and mirrored back.
                    designShelf2 (high ? 0.5 - nu : nu, gainDb, design);
                    if (high)
                        mirror (design);
                    form = Form::stateSpace;
                    return true;
                }
                double a, b;
                gainDeviations (gainDb, p.rippleDb, p.attenuationDb, a, b);
                n = 2;
                // This prototype has gain 1 at the bottom and g at the top, which is already a
                // high shelf. Here it is therefore the low shelf that needs reflecting, the
                // opposite of the order-1 case.
                if (designEllipticPrototype (high ? nu : 0.5 - nu, lin (a), lin (b) * g, g, n, stopbandRatio, gain, design) == 0)
                    return false;
                if (! high)
                    mirror (design);
                spreadGain (design, gain);
                return true;
            }

            case bandHiPass:
            case bandLoPass:
            {
                const bool high = type == bandHiPass;
                // An even prototype order leaves conjugate pairs only, so each step of order is
                // one section and the normal form applies. Order 4 fills all four.
                n = 2 * order;
                if (designEllipticPrototype (high ? 0.5 - nu : nu, lin (p.rippleDb), lin (p.attenuationDb), 0.0,
                                             n, stopbandRatio, gain, design) == 0)
                    return false;
                if (high)
                    mirror (design);
                spreadGain (design, gain);
                return true;
            }

            case bandNoDC:
            case bandEmph:
            case bandDeemph:
            case bandNoDCDeemph:
            case bandRiaa:
            case bandDeRiaa:
            {
                // The poles of these curves are real. The sample rate alone shapes them;
                // frequency, gain and Q have no influence.
                form = Form::stateSpace;
                const double fs = p.sampleRate;
                const double qd = halfTangent (113.09733552923255 / fs);     // 2 pi 18 Hz
                const double pe = halfTangent (51622.65048378748 / fs);      // 2 pi 8216 Hz
                // The zero of the emphasis curve, derived from its pole so that the two keep their
                // relation at any sample rate. At 44.1 kHz pe is about 0.203 and z about 0.632.
                const double z = (3.941097695103852 * pe + 1.941097695103852) / (1.941097695103852 * pe + 3.941097695103852);
                const double t = 1.0 / fs;
                const double e1 = std::exp (-312.71673395797274 * t);
                const double e2 = std::exp (-3008.1695653848083 * t);
                const double e3 = std::exp (-11959.225266494346 * t);
                switch (type)
                {
                    case bandNoDC:
                    {
                        // Zero at 0 Hz, with h giving unit gain at Nyquist.
                        const double h = (1.0 + qd) * 0.5;
                        setSection (design, h, -h, 0.0, -qd, 0.0);
                        break;
                    }
                    case bandEmph:
                    {
                        // h gives unit gain at 0 Hz, so the curve only lifts the treble.
                        const double h = (1.0 - pe) / (1.0 - z);
                        setSection (design, h, -h * z, 0.0, -pe, 0.0);
                        break;
                    }
                    case bandDeemph:
                    {
                        // The exact inverse of the emphasis: pole and zero change places and h is
                        // the reciprocal.
                        const double h = (1.0 - z) / (1.0 - pe);
                        setSection (design, h, -h * pe, 0.0, -z, 0.0);
                        break;
                    }
                    case bandNoDCDeemph:
                    {
                        // The DC blocker and the de-emphasis multiplied into one section,
                        // including their two gains.
                        const double h = (qd + 1.0) * (1.0 - z) / (2.0 * (1.0 - pe));
                        setSection (design, h, -(pe + 1.0) * h, h * pe, -(z + qd), qd * z);
                        break;
                    }
                    case bandRiaa:
                    {
                        // h sets the gain at 0 Hz to 0.1, or -20 dB.
                        const double h = 0.1 * (1.0 - e2) / ((1.0 - e3) * (1.0 - e1));
                        setSection (design, h, -(e3 + e1) * h, e3 * e1 * h, -e2, 0.0);
                        break;
                    }
                    default:
                    {
                        // The inverse of the previous curve, with a gain of 10 at 0 Hz.
                        const double h = 10.0 * (1.0 - e3) * (1.0 - e1) / (1.0 - e2);
                        setSection (design, h, -h * e2, 0.0, -(e1 + e3), e3 * e1);
                        break;
                    }
                }
                return true;
            }

            default:
                return true;   // none, or an unknown type: pass-through
        }
    }
}

bool designBandFilter (const BandParams& params, BandDesign& bandDesign, SectionCoefficients* coefficients)
{
    // The branches fill only the sections they use, and a pass-through fills none, so stale
    // sections would otherwise survive.
    bandDesign = BandDesign {};
    Form form;
    SectionCoefficients made[BandDesign::numSections];
    bool ok = design (params, bandDesign, form) && allFinite (bandDesign);
    if (ok)
    {
        if (form == Form::normal)
            toNormalForm (bandDesign, made);
        else
            toStateSpace (bandDesign, made);
        ok = allFinite (made) && allStable (made);
    }
    if (! ok)
    {
        // A partly filled design must not reach the curve display, which reads the sections
        // directly.
        bandDesign = BandDesign {};
        return false;
    }
    // Copied only after every check, so a refused design leaves the caller's running coefficients
    // untouched.
    if (coefficients != nullptr)
        for (int i = 0; i < BandDesign::numSections; ++i)
            coefficients[i] = made[i];
    return true;
}
