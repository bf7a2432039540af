/*
 * Builds elliptic prototypes from gain tolerances and turns finished sections into the recursive
 * form that the equaliser core runs. designEllipticPrototype derives a modulus from the tolerances
 * and the order, places poles and zeros with Jacobi functions and maps them to the z plane,
 * leaving b0 = 1 and returning the scale separately. substituteZSquared can then fold the result
 * into a band around a quarter of the sample rate. toNormalForm or toStateSpace comes last, after
 * the gain has been applied. No state is kept between calls, and impossible square roots pass
 * through as NaN for the caller to test.
 */
#include "EllipticDesign.h"

#include <cmath>

namespace
{
    constexpr double pi = 3.141592653589793;
    constexpr double tinyDenominator = 1.65436e-24;
    // Powers of the nome below this no longer matter to the theta series.
    constexpr double tinyPower = 1.28622e-12;

    // The sequences of one arithmetic-geometric mean. It converges quadratically, so a
    // handful of entries is the working size; the bound only stops a degenerate modulus.
    struct Agm
    {
        static constexpr int maxEntries = 64;
        double a[maxEntries], b[maxEntries], c[maxEntries];
        int n;

        // Started with the complementary modulus and the modulus. n is the first index at which
        // the two means agree to rounding, or the last entry if they never do, as with b0 = 0.
        Agm (double b0, double c0)
        {
            a[0] = 1.0;
            b[0] = b0;
            c[0] = c0;
            n = maxEntries - 1;
            for (int i = 1; i < maxEntries; ++i)
            {
                a[i] = (b[i - 1] + a[i - 1]) * 0.5;
                b[i] = std::sqrt (a[i - 1] * b[i - 1]);
                c[i] = (a[i - 1] - b[i - 1]) * 0.5;
                if (c[i] < (std::fabs (a[i]) + std::fabs (b[i])) * 1e-15)
                {
                    n = i;
                    break;
                }
            }
        }
    };

    // Polynomial and logarithm approximation of the complete elliptic integral K, taking m1 = 1 -
    // k^2. At m1 = 1 the logarithm vanishes and the sum of the first row is pi/2; at m1 = 0 the
    // result is infinite.
    double hastingsK (double m1)
    {
        const double a = 1.38629436112 + m1 * (0.09666344259 + m1 * (0.03590092383 + m1 * (0.03742563713 + m1 * 0.01451196212)));
        const double b = 0.5 + m1 * (0.12498593597 + m1 * (0.06880248576 + m1 * (0.03328355346 + m1 * 0.00441787012)));
        return a + b * std::log (1.0 / m1);
    }

    // Works through the bits of the exponent: 5 is binary 101, so the result is base times base^4.
    // An exponent of 0 or less gives 1.
    double powerBySquaring (double base, long long exponent)
    {
        double result = 1.0;
        while (exponent > 0)
        {
            if (exponent & 1)
                result *= base;
            base *= base;
            exponent >>= 1;
        }
        return result;
    }

    // A pole or zero in the z plane; only one of a conjugate pair is stored.
    struct ZPoint
    {
        double re, im;
    };

    // The image under z = (1 + s)/(1 - s) of the analogue point s = sigma + j omega.
    ZPoint bilinear (double sigma, double omega)
    {
        // The squared distance of s from 1. The left half-plane lands inside the unit circle and s
        // = 0 lands on z = 1, which is 0 Hz.
        const double e = (sigma - 1.0) * (sigma - 1.0) + omega * omega;
        return { -(sigma * sigma + omega * omega - 1.0) / e, 2.0 * omega / e };
    }

    // |1 + p1 e^-jw + p2 e^-2jw|^2 from c = cos w, s = sin w, c2 = cos 2w, s2 = sin 2w.
    double magnitudeSquared (double p1, double p2, double c, double s, double c2, double s2)
    {
        const double re = p2 * c2 + p1 * c + 1.0;
        const double im = p2 * s2 + p1 * s;
        return re * re + im * im;
    }

    // The default section has b0 = 1, so a cleared slot passes the signal unchanged.
    void makeInactive (DesignedSection& s)
    {
        s = DesignedSection {};
    }

    SectionCoefficients identity()
    {
        return SectionCoefficients {};
    }
}

namespace elliptic
{
    // Grows without bound as k approaches 1.
    double completeK (double k)
    {
        return hastingsK (1.0 - k * k);
    }

    // K of the complementary modulus; the argument passed on reduces to k^2.
    double completeKPrime (double k)
    {
        const double kp = std::sqrt (1.0 - k * k);
        return hastingsK (1.0 - kp * kp);
    }

    // Computes sn, cn and dn together: the amplitude is taken at the far end of the mean's
    // sequence, where it is proportional to u, and brought back step by step. k must not exceed 1.
    Jacobi jacobi (double u, double k)
    {
        const Agm agm (std::sqrt (1.0 - k * k), k);
        const int n = agm.n;
        double phi = std::ldexp (1.0, n) * agm.a[n] * u;
        double phi1 = phi;
        for (int j = n; j >= 1; --j)
        {
            // phi1 keeps the amplitude one step before the final one, which the formula for dn
            // needs.
            phi1 = phi;
            phi = (std::asin (agm.c[j] * std::sin (phi) / agm.a[j]) + phi) * 0.5;
        }
        Jacobi r;
        r.sn = std::sin (phi);
        r.cn = std::cos (phi);
        // Near a quarter period cn and the cosine below both approach 0, so dn comes from its
        // identity with sn instead of their quotient.
        if (r.cn * r.cn >= 1e-12)
            r.dn = r.cn / std::cos (phi1 - phi);
        else
            r.dn = std::sqrt (1.0 - k * k * r.sn * r.sn);
        return r;
    }

    // The incomplete elliptic integral F of the amplitude whose tangent is t. The magnitude is
    // computed first and the sign of t restored at the end.
    double ellipticF (double k, double t)
    {
        double phi = std::atan (std::fabs (t));
        const double theta = std::acos (std::sqrt (1.0 - k * k));
        const Agm agm (std::cos (theta), std::sin (theta));
        double m = 1.0;
        for (int i = 0; i < agm.n; ++i)
        {
            const double g = std::atan (agm.b[i] * std::sin (phi) / (agm.a[i] * std::cos (phi)));
            // atan returns only the principal angle, while phi roughly doubles at each step. m
            // counts the quadrant reached, and half of it gives the multiples of pi to add back.
            m = g >= 0.0 ? 2.0 * m - 1.0 : 2.0 * m;
            phi = phi + g + std::floor (m * 0.5) * pi;
        }
        const double f = phi / (std::ldexp (1.0, agm.n) * agm.a[agm.n]);
        return t > 0.0 ? f : -f;
    }
}

int designEllipticPrototype (double edge, double rp, double rs, double x, int& order,
                             double& stopbandRatio, double& gain, BandDesign& design)
{
    using namespace elliptic;
    // Each section holds one conjugate pair, so four sections carry order 8 at most.
    constexpr int maxOrder = 2 * BandDesign::numSections;
    if (order < 0 || order > maxOrder)
        return 0;

    // Prewarps the edge, so that the bilinear mapping puts it back exactly at the requested
    // fraction of the sample rate.
    const double omegaP = std::tan (pi * edge);
    const double p = rp * rp;
    const double xx = x * x;
    const double d1 = (p - xx) * (1.0 - p);
    // A negative d1 means that rp does not lie between 1 and x; the root is then taken as 0.
    const double s = d1 >= 0.0 ? 2.0 * std::sqrt (d1) : 0.0;
    const double den = 1.0 - 2.0 * p + xx;

    // No transition between the bands (for example a gain of 0 dB): identity sections.
    if (den == 0.0)
    {
        for (int i = 0; i < BandDesign::numSections; ++i)
        {
            makeInactive (design.section[i]);
            // One section is marked active for each pair of orders, so order 2 gives one flat
            // section with b0 = 1.
            design.section[i].active = order > 2 * i + 1 ? 1 : 0;
        }
        gain = rp;
        return order;
    }

    // alphaP and betaZ are the pole and zero of a first-order section with gain 1 at 0 Hz, rp at a
    // quarter of the sample rate and x at Nyquist. The two solutions for the pole are reciprocals,
    // and the one within the unit circle is kept. For x = 0 the zero is -1.
    double alphaP = ((1.0 - xx) - s) / den;
    if (alphaP > 1.0 || alphaP < -1.0)
        alphaP = (s + (1.0 - xx)) / den;
    const double betaZ = (alphaP * (x + 1.0) - (1.0 - x)) / ((x + 1.0) - (1.0 - x) * alphaP);
    const double a2 = alphaP * alphaP + 1.0;
    const double b2 = betaZ * betaZ + 1.0;
    const double q = p * a2 / b2;
    // The cosine of the angle at which this first-order section reaches rs.
    double c = ((a2 * rs * rs - b2 * q) * 0.5) / (rs * rs * alphaP - q * betaZ);
    // Out-of-range values and NaN are pulled back to just inside the range. A positive result then
    // still fails the next test.
    if (! (c >= -1.0 && c <= 1.0))
        c = c >= 0.0 ? 0.999999 : -0.999999;
    // The ratio of the passband edge to the stopband edge of that section. c = -0.5 is an angle of
    // 120 degrees and gives 1 / tan 60, about 0.577. A value above 1 would put the stopband before
    // the passband, so no such design exists.
    const double k1 = 1.0 / std::tan (std::acos (c) * 0.5);
    if (! (k1 <= 1.0))
        return 0;

    const double k1p = std::sqrt (1.0 - k1 * k1);
    const double bigK1 = completeK (k1);
    const double bigK1p = completeKPrime (k1);
    // Where the first-order zero and pole lie along the imaginary period. A zero at z = -1 is
    // infinitely far out in the analogue plane, where the integral is complete. A pole inside the
    // unit circle gives a negative value, which later keeps the prototype's poles in the left
    // half-plane.
    const double uz = std::fabs (betaZ + 1.0) > tinyDenominator ? ellipticF (k1p, (betaZ - 1.0) / (betaZ + 1.0)) : bigK1p;
    const double up = std::fabs (alphaP + 1.0) > tinyDenominator ? ellipticF (k1p, (alphaP - 1.0) / (alphaP + 1.0)) : bigK1p;

    int n = order;
    // Order 0 asks for the smallest order that meets the tolerances with the given ratio of
    // stopband to passband edge. The caller gets the choice back through order.
    if (n == 0)
    {
        if (stopbandRatio < 1.0)
            stopbandRatio = 1.1;
        const double k = omegaP / std::tan (stopbandRatio * pi * edge);
        const double chosen = std::ceil (completeK (k) * bigK1p / (completeKPrime (k) * bigK1));
        // This test also refuses a NaN.
        if (! (chosen >= 1.0 && chosen <= maxOrder))
            return 0;
        n = static_cast<int> (chosen);
        order = n;
    }

    // Sections needed, rounded up: order 5 takes two conjugate pairs and one first-order section.
    const int l = (n + 1) / 2;
    // With the order fixed, the tolerances determine the nome of the prototype, and from it
    // follows how steep the transition is.
    const double nome = std::exp (-pi * std::fabs (bigK1p / (bigK1 * n)));
    double s1 = 0.0, s2 = 0.0;
    if (nome > tinyPower)
    {
        for (long long i = 1; i < 64; ++i)
        {
            // The exponents grow as squares, so a few terms are enough; i^2 serves theta3 and i^2
            // + i serves theta2.
            const double term = powerBySquaring (nome, i * i);
            if (term <= tinyDenominator)
                break;
            s1 += term;
            s2 += term * powerBySquaring (nome, i);
            if (powerBySquaring (nome, i + 1) <= tinyPower)
                break;
        }
    }
    const double theta3 = 1.0 + 2.0 * s1;
    const double theta2 = 2.0 * (1.0 + s2) * std::pow (nome, 0.25);
    const double bigK = pi * theta3 * theta3 * 0.5;
    // The theta functions give K and the modulus without solving for them. A nome of 0.01 yields a
    // K of about 1.634 and a k of about 0.385.
    const double k = theta2 * theta2 / (theta3 * theta3);
    const double kp = std::sqrt (1.0 - k * k);
    const double bigKp = completeKPrime (k);
    // Reports the stopband edge actually reached, as a multiple of the passband edge.
    stopbandRatio = std::atan (omegaP / k) / (pi * edge);
    // Rescales the positions from the period of the tolerance modulus to that of the prototype.
    const double vz = uz * bigKp / bigK1p;
    const double vp = up * bigKp / bigK1p;

    // A pole or zero of the prototype at sn(u + jv) of the analogue plane, mapped to z; returns
    // the coefficients of its conjugate pair's quadratic.
    const auto point = [&] (double u, double v) {
        // v runs along the imaginary axis, so its functions use the complementary modulus.
        const Jacobi jv = jacobi (v, kp);
        const Jacobi ju = jacobi (u, k);
        const double ksvsu = k * jv.sn * ju.sn;
        const double d = omegaP / (ksvsu * ksvsu + jv.cn * jv.cn);
        // The sign of sigma follows v, so a negative vp gives stable poles. At a full quarter
        // period cn vanishes and the zero falls on the imaginary axis, hence on the unit circle.
        const double sigma = jv.cn * jv.sn * ju.cn * ju.dn * d;
        const double omega = jv.dn * ju.sn * d;
        return bilinear (sigma, omega);
    };

    const auto setQuadratic = [] (const ZPoint& z, double& c1, double& c2) {
        c1 = -2.0 * z.re;
        c2 = z.im * z.im + z.re * z.re;
    };

    // An odd order leaves its last section to the real pole and zero.
    const int pairs = (n % 2 == 0) ? l : l - 1;
    for (int i = 0; i < pairs; ++i)
    {
        // Even orders use odd multiples of K/n and odd orders even multiples: order 4 takes K/4
        // and 3K/4, order 5 takes 2K/5 and 4K/5, with 0 left for the real section.
        const double u = (n % 2 == 0) ? (2 * i + 1) * (1.0 / n) * bigK : (i + 1) * (2.0 * bigK) * (1.0 / n);
        DesignedSection& sec = design.section[i];
        sec.active = 1;
        sec.b0 = 1.0;
        setQuadratic (point (u, vz), sec.b1, sec.b2);
        setQuadratic (point (u, vp), sec.a1, sec.a2);
    }
    if (n % 2 != 0)
    {
        // The real pole and zero (su = 0, cu = du = 1).
        const auto firstOrder = [&] (double v) {
            const Jacobi jv = jacobi (v, kp);
            if (jv.cn == 0.0)
                return 1.0;   // the point at infinity maps to z = -1
            const double sigma = jv.cn * jv.sn * omegaP / (jv.cn * jv.cn);
            return (sigma * sigma - 1.0) / ((sigma - 1.0) * (sigma - 1.0));
        };
        DesignedSection& sec = design.section[l - 1];
        sec.active = 1;
        sec.b0 = 1.0;
        sec.b1 = firstOrder (vz);
        sec.a1 = firstOrder (vp);
        // These have to be exact zeros: substituteZSquared then finds a root at exactly 0 and
        // drops it instead of creating a surplus section.
        sec.b2 = 0.0;
        sec.a2 = 0.0;
    }

    // Scale so that the magnitude at the passband edge is rp.
    const Jacobi edgeFunctions = jacobi (bigK, k);
    const ZPoint edgePoint = bilinear (0.0, edgeFunctions.sn * omegaP);
    const double w0 = std::atan2 (edgePoint.im, edgePoint.re);
    const double cw = std::cos (w0);
    const double sw = std::sqrt (1.0 - cw * cw);
    const double c2w = cw * cw - sw * sw;
    const double s2w = 2.0 * cw * sw;
    double product = 1.0;
    for (int i = 0; i < l; ++i)
    {
        const DesignedSection& sec = design.section[i];
        product *= magnitudeSquared (sec.a1, sec.a2, cw, sw, c2w, s2w)
                   / magnitudeSquared (sec.b1, sec.b2, cw, sw, c2w, s2w);
    }
    // product is the inverse squared magnitude of the unscaled sections at the edge. The factor
    // stays outside them because the later steps expect b0 = 1.
    gain = std::sqrt (product) * rp;

    for (int i = l; i < BandDesign::numSections; ++i)
        makeInactive (design.section[i]);
    return n;
}

// Replaces z by z^2, so that the response from 0 Hz to Nyquist is squeezed into the lower half of
// the band and repeated mirrored in the upper half. count goes in as the number of sections to
// read and comes back as the number made.
void substituteZSquared (BandDesign& design, int& count)
{
    struct Quadratic
    {
        double c1, c2;
    };
    constexpr int maxCount = BandDesign::numSections;
    if (count > maxCount)
        count = maxCount;
    if (count < 0)
        count = 0;

    // Sized for two quadratics from each section.
    Quadratic numerators[2 * maxCount], denominators[2 * maxCount];
    int numNumerators = 0, numDenominators = 0;

    // Appends the two quadratics whose roots are the square roots of the roots of
    // z^2 + c1 z + c2, dropping those that are z^2 itself.
    const auto split = [] (double c1, double c2, Quadratic* list, int& size) {
        Quadratic made[2];
        const double disc = c1 * c1 - 4.0 * c2;
        if (disc >= 0.0)
        {
            const double roots[2] = { (std::sqrt (disc) - c1) * 0.5, (-c1 - std::sqrt (disc)) * 0.5 };
            for (int i = 0; i < 2; ++i)
            {
                const double r = roots[i];
                if (r > 0.0)
                {
                    // A positive root r gives the pair +-sqrt(r), that is z^2 - r. A negative one
                    // gives an imaginary pair and z^2 + |r|.
                    const double rho = std::sqrt (r);
                    made[i] = { -(rho + (-rho)), rho * (-rho) };
                }
                else
                {
                    const double sigma = std::sqrt (-r);
                    made[i] = { -(0.0 + 0.0), sigma * sigma };
                }
            }
        }
        else
        {
            const double sigma0 = -c1 * 0.5;
            const double omega0 = std::sqrt (-disc) * 0.5;
            // The square root halves the angle and takes the root of the radius: a root of radius
            // 0.81 at 120 degrees gives one pair of radius 0.9 at 60 degrees and its negative at
            // 120.
            const double radius = std::pow (omega0 * omega0 + sigma0 * sigma0, 0.25);
            const double h = std::atan2 (omega0, sigma0) * 0.5;
            const double p = radius * std::cos (h);
            const double q = radius * std::sin (h);
            made[0] = { -2.0 * p, p * p + q * q };
            made[1] = { 2.0 * p, p * p + q * q };
        }
        // In powers of z^-1 a factor z^2 is just the constant 1, so it needs no section. A
        // first-order section thus yields one quadratic, and order 3 yields three in all.
        for (const Quadratic& m : made)
            if (! (m.c1 == 0.0 && m.c2 == 0.0))
                list[size++] = m;
    };

    for (int i = 0; i < count; ++i)
    {
        const DesignedSection& sec = design.section[i];
        split (sec.b1, sec.b2, numerators, numNumerators);
        split (sec.a1, sec.a2, denominators, numDenominators);
    }

    // If one list is shorter, the spare places keep the constant polynomial 1.
    int m = numNumerators > numDenominators ? numNumerators : numDenominators;
    if (m > maxCount)
        m = maxCount;   // cannot happen for count <= 2 sections of dynamics; keeps the record bound
    for (int i = 0; i < maxCount; ++i)
    {
        DesignedSection& sec = design.section[i];
        // Overwriting in place is possible because both lists are already complete. It also resets
        // b0 to 1, so a gain applied earlier would be lost.
        makeInactive (sec);
        if (i < m)
        {
            sec.active = 1;
            if (i < numNumerators)
            {
                sec.b1 = numerators[i].c1;
                sec.b2 = numerators[i].c2;
            }
            if (i < numDenominators)
            {
                sec.a1 = denominators[i].c1;
                sec.a2 = denominators[i].c2;
            }
        }
    }
    count = m;
}

// Writes each section as a scaled rotation, with the real part of the pole on the diagonal and the
// imaginary part beside it. The poles must be complex.
void toNormalForm (const BandDesign& design, SectionCoefficients* coefficients)
{
    if (coefficients == nullptr)
        return;
    for (int i = 0; i < BandDesign::numSections; ++i)
    {
        const DesignedSection& s = design.section[i];
        SectionCoefficients& out = coefficients[i];
        out = identity();
        if (! s.active)
            continue;
        // delta and e are what remains of the numerator once the direct path b0 has been taken
        // out.
        const double delta = s.b1 - s.a1 * s.b0;
        const double e = s.b2 - s.a2 * s.b0;
        // Only a section without dynamics is a pure gain; a notch at a quarter of the sample
        // rate has delta = 0 but keeps its poles and zeros.
        if (std::fabs (delta) < tinyDenominator && std::fabs (e) < tinyDenominator)
        {
            out.d = static_cast<float> (s.b0);
            continue;
        }
        const double sigma = -s.a1 * 0.5;
        // For a1 = -1.6 and a2 = 0.8, sigma is 0.8 and omega 0.4. Real poles make the argument
        // negative, and the NaN spreads to the coefficients.
        const double omega = std::sqrt (s.a2 - sigma * sigma);
        // Divides the input between the two states so that white noise of unit power at the input
        // gives each of them unit power.
        const double cp = omega * s.a1 / std::sqrt ((s.a2 + 1.0) * (s.a2 + 1.0) - s.a1 * s.a1);
        const double beta0 = std::sqrt ((cp + 1.0) * (1.0 - s.a2));
        const double beta1 = std::sqrt ((1.0 - cp) * (1.0 - s.a2));
        const double gamma1 = ((s.a2 * s.b0 - s.b2) * beta0 + (beta1 * omega - beta0 * sigma) * delta) * 0.5
                              / ((1.0 - s.a2) * omega);
        const double gamma0 = (delta - gamma1 * beta1) / beta0;
        out.a = static_cast<float> (sigma);
        out.a12 = static_cast<float> (omega);
        out.a21 = static_cast<float> (-omega);
        out.b1 = static_cast<float> (beta0);
        out.b2 = static_cast<float> (beta1);
        out.c1 = static_cast<float> (gamma0);
        out.c2 = static_cast<float> (gamma1);
        out.d = static_cast<float> (s.b0);
    }
}

// Accepts real and complex poles, with a separate realisation for first-order sections, real pairs
// and complex pairs.
void toStateSpace (const BandDesign& design, SectionCoefficients* coefficients)
{
    if (coefficients == nullptr)
        return;
    for (int i = 0; i < BandDesign::numSections; ++i)
    {
        const DesignedSection& s = design.section[i];
        SectionCoefficients& out = coefficients[i];
        out = identity();
        if (! s.active)
            continue;
        const double e = s.b2 - s.a2 * s.b0;
        const double delta = s.b1 - s.a1 * s.b0;
        const double a1 = s.a1, a2 = s.a2;
        const auto f = [] (double v) { return static_cast<float> (v); };

        if (a1 * a1 - 4.0 * a2 >= 0.0)
        {
            if (s.b2 == 0.0 && a2 == 0.0)
            {
                // One state is enough: s0 gets no input and stays at 0. The factor t gives s1 unit
                // power for white noise of unit power, and the output weight undoes it.
                const double t = std::sqrt (1.0 - a1 * a1);
                out = { f (-a1), -0.0f, -0.0f, 0.0f, f (t), -0.0f, f (delta / t), f (s.b0) };
            }
            else
            {
                // The off-diagonal entries multiply to g^2 - a2, which yields the two real poles.
                // l and m apply the same power scaling as in the first-order case.
                const double g = -a1 * 0.5;
                const double l = std::sqrt ((a2 - 3.0) * g * g / (a2 + 1.0) + 1.0);
                const double m = std::sqrt ((1.0 - (g * g - a2) / (l * l)) * (1.0 - a2));
                const double r = (m * g * (delta / m) + e) / (m * l);
                out = { f (g), f (-l), f (-(g * g - a2) / l), 0.0f, f (m), f (-r), f (delta / m), f (s.b0) };
            }
            continue;
        }

        constexpr double minDelta = 9.313225746154785e-10;   // 2^-30
        double d = delta;
        if (std::fabs (d) < minDelta)
            d = delta >= 0.0 ? minDelta : -minDelta;
        // Dividing by d is the reason for the lower limit on its size.
        const double lambda = e / d;
        const double mu = std::sqrt ((lambda - a1) * lambda + a2);
        const double c = ((a2 + 1.0) * (a2 + 1.0) - a1 * a1) * (a2 - 1.0);
        // bigE and bigF weight the input into the two states. The output weights divide by them,
        // so each state supplies half of d.
        const double bigE = std::sqrt (c / (2.0 * a1 * (lambda - mu) - ((lambda - mu) * (lambda - mu) + 1.0) * (a2 + 1.0)));
        const double bigF = std::sqrt (c / (2.0 * a1 * (lambda + mu) - ((lambda + mu) * (lambda + mu) + 1.0) * (a2 + 1.0)));
        // The negated square of the poles' imaginary part. ff / h and h multiply back to it, so h
        // changes the scaling of the states but not the poles.
        const double ff = a1 * a1 * 0.25 - a2;
        const double h = std::sqrt ((bigF * bigF + a2 - 1.0) * ff / (bigE * bigE + a2 - 1.0));
        // The output uses the nudged d as well: with delta itself a section whose delta is 0 (any
        // section at a quarter of the sample rate) would lose its poles and zeros.
        if (d >= 0.0)
            out = { f (-a1 * 0.5), f (ff / h), f (h), f (bigE), f (bigF), f (d / (2.0 * bigE)), f (d / (2.0 * bigF)), f (s.b0) };
        else
            out = { f (-a1 * 0.5), -f (ff / h), -f (h), f (bigE), -f (bigF), f (d / (2.0 * bigE)), -f (d / (2.0 * bigF)), f (s.b0) };
    }
}
